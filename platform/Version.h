// The program's version, as the build was given it (three numbers, "1.2.3").
#pragma once

namespace plat {

const char* ProgramVersion();

}  // namespace plat
