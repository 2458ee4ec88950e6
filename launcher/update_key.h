// What differs between the real launcher and a test build of it: the key
// that updaters must be signed with, and nothing that could replace it at
// run time.
#pragma once

// The minisign public key line that updaters must be signed with; "" when
// the build was given none (then no updater is ever started).
const char* UpdatePublicKey();

// Called first thing in main. The real program sets up nothing here.
void InstallBuildHooks();
