// What differs between the real launcher or updater and a test build of
// it: the key that updates must be signed with, and nothing that could
// replace it at run time. Each program compiles UpdateKey.cpp (or the
// tests' version of it) with its own ZC_UPDATE_PUBLIC_KEY.
#pragma once

// The minisign public key line that updates must be signed with; "" when
// the build was given none (then no update is ever started or installed).
const char* UpdatePublicKey();

// Called first thing in main. The real program sets up nothing here.
void InstallBuildHooks();
