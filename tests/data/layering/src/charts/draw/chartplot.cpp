#include <QWidget>
#include "bounds/boundset.h"
#include "charts/columnparams.h"
#include "charts/ui/graph.h"
