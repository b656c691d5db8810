#pragma once

// The identity the program runs with. A copy installed set-user-ID or set-group-ID (by mistake:
// the program needs no privilege) would write E.TXT, and the file the sound library may be told
// to write, with the rights of the file's owner instead of those of the user who ran it.
namespace varntess::platform {

// Gives up a set-user-ID or set-group-ID identity for good, taking the real user and group as
// the effective and saved ones too. False where that could not be done (the caller then refuses
// to run). To be called first, before anything opens or loads a file.
bool runAsTheRealUser();

}  // namespace varntess::platform
