#include "link/comm.h"
#include "archive/procfile.h"
#include "shell/formmain.h"
