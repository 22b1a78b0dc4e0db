#include "inifile.h"
#include "archive/procfile.h"
