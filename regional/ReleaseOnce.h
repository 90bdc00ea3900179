// The once-only release lives with the host records that use it.
#pragma once
#include "kel/KelReleaseOnce.h"
