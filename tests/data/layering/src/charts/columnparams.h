#include "charts/draw/chartplot.h"
