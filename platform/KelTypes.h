// The layer's base types are the public contract's.
#pragma once
#include "kel/KelBase.h"
