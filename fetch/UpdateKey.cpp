/*
 * Returns the key compiled in as ZC_UPDATE_PUBLIC_KEY; the hook does nothing.
 */
#include "fetch/UpdateKey.h"

const char* UpdatePublicKey() { return ZC_UPDATE_PUBLIC_KEY; }

void InstallBuildHooks() {}
