// The system main's sound and voice services and the voice lip sync, and the immediate movie
// stop. Each body does nothing observable until its service is built.
#include "system/main/rq_sys_main.h"

void RQSysMain::InitSound() {}                                              // PENDING
void RQSysMain::ServiceBgmStream() {}                                       // PENDING
void RQSysMain::UpdateBgm(int /*mode*/) {}                                  // PENDING
void RQSysMain::StopBgmAndAmbient() {}                                      // PENDING
void RQSysMain::PlayBgm(int /*number*/, int /*loop*/, int /*remember*/) {}  // PENDING
void RQSysMain::StopBgm(int /*forget*/) {}                                  // PENDING
void RQSysMain::PlayAmbient(const char* /*name*/, int /*type*/) {}          // PENDING
void RQSysMain::StopAmbient(int /*type*/) {}                                // PENDING
void RQSysMain::PlayVoice(const char* /*voiceName*/, int /*loop*/) {}       // PENDING
void RQSysMain::StopVoice() {}                                              // PENDING
void RQSysMain::RestoreSound() {}                                           // PENDING
void RQSysMain::StopMovieNow() {}                                           // PENDING
void RQSysMain::UpdateLipSync() {}                                          // PENDING
void RQSysMain::CloseLipSyncLayers() {}                                     // PENDING
