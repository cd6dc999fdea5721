// lexbase: compiles, extends, exports, counts and queries main dictionaries.
#pragma once

#include "pc.h"

int LexbaseMain(Pc& pc, int argc, char** argv);
