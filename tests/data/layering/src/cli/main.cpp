#include "measure/units.h"
#include "measure/ui/datatable.h"
