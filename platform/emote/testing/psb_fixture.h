// Small ".psb" documents for tests, built with the library's own writer.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/emote/psb_format.h"

namespace plat::psb::testing {

// A w x h picture of one colour given as 0xAARRGGBB, stored as B, G, R, A bytes.
inline Picture SolidPicture(uint32_t w, uint32_t h, uint32_t argb, float pivotX = 0.0f,
                            float pivotY = 0.0f) {
    Picture p;
    p.width = w;
    p.height = h;
    p.pivotX = pivotX;
    p.pivotY = pivotY;
    p.pixels.resize(size_t{w} * h * 4);
    for (size_t i = 0; i < p.pixels.size(); i += 4) {
        p.pixels[i] = static_cast<uint8_t>(argb);
        p.pixels[i + 1] = static_cast<uint8_t>(argb >> 8);
        p.pixels[i + 2] = static_cast<uint8_t>(argb >> 16);
        p.pixels[i + 3] = static_cast<uint8_t>(argb >> 24);
    }
    return p;
}

// Two parts and three pictures: "body" (8 x 4 red, pivot at its top left) at (100, 200) from
// the origin, and "face" under it at (2, 1) with two frames, blue and green (2 x 2). Variable
// "move" (0, -10..10) moves the body by x 0..20 over its range 0..10; "look" (0, 0..1) steps
// the face's frame by 0..1. A looping track on "move" and the scale centre at (0, 720).
inline Document SmallDocument() {
    Document d;
    d.centreX = 0.0f;
    d.centreY = 720.0f;
    d.pictures = {SolidPicture(8, 4, 0xFFFF0000), SolidPicture(2, 2, 0xFF0000FF),
                  SolidPicture(2, 2, 0xFF00FF00)};
    d.parts = {Part{"body", -1, 100.0f, 200.0f, 1.0f, 0, 1, 0},
               Part{"face", 0, 2.0f, 1.0f, 1.0f, 1, 2, 0}};
    d.variables = {Variable{"move", 0.0f, -10.0f, 10.0f}, Variable{"look", 0.0f, 0.0f, 1.0f}};
    d.bindings = {Binding{0, 0, BindKind::X, 0.0f, 10.0f, 0.0f, 20.0f},
                  Binding{1, 1, BindKind::Frame, 0.0f, 1.0f, 0.0f, 1.0f}};
    d.keys = {Key{0.0f, 0.0f}, Key{10.0f, 0.0f}};
    d.tracks = {Track{0, kTrackLoop, 0, 2}};
    return d;
}

}  // namespace plat::psb::testing
