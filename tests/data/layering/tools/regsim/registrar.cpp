#include "wire.h"
#include "link/checksum.h"
