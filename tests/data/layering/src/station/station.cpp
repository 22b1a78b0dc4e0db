// The station works without windows: neither a subsystem's window nor the main window.
#include "station/station.h"
#include "bounds/rowcheck.h"
#include "bounds/ui/alarm.h"
#include "shell/formmain.h"
