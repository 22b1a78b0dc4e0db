#include <QDialog>
#include "measure/datatablemodel.h"
#include "link/download.h"
