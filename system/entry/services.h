// The services' shared start and end: every global service back to its state after
// construction, and the ordered end of program that every exit path goes through.
#pragma once

// What the services hold (movie, render targets, layers, textures, screens, device, window,
// sound) released in reverse start-up order. Safe to call again.
void ReleaseServices();

// Releases what the services hold (movie, render targets, layers, textures, screens, device,
// window, sound) in reverse start-up order, then builds every service again in start-up order,
// as it was before main. The platform stays up: a test runs the program again after it.
void ResetServices();

// The end of program: ReleaseServices, then the platform's own shut-down. Nothing may use a service
// or the platform afterwards.
void ShutdownServices();
