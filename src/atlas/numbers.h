// Reading and writing numbers is pure and lives in page/numbers.h.
#pragma once

#include "page/numbers.h"
