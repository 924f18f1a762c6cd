// Result and Failure live in page/result.h, below every layer that tells of a failure.
#pragma once

#include "page/result.h"
