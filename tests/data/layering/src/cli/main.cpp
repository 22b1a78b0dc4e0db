#include "measure/units.h"
#include "measure/ui/datatable.h"
#include "charts/draw/chartplot.h"
