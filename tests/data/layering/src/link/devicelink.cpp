// The link below the station: it must not reach up into it.
#include "link/devicelink.h"
#include "station/downloader.h"
