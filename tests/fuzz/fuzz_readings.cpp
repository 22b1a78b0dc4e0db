// A process pair of any sizes behind the data table: a parameters file (its length in the
// first two bytes) and a readings file (the rest), filled as the window fills its table and
// shown cell by cell at the start and the end, as the archive check sees it too.
#include "fuzzinput.h"

#include "archive/archivecheck.h"
#include "measure/datatablemodel.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    const int iniLength = in.word();
    const QByteArray rest = in.rest();
    const QString folder = fuzzFolder();
    writeFile(folder + QStringLiteral("Data/230305_1430.ini"), rest.left(iniLength));
    writeFile(folder + QStringLiteral("Data/230305_1430.bin"), rest.mid(iniLength));
    measure::DataTableModel model;
    (void)model.fill(folder + QStringLiteral("Data/230305_1430.ini"));
    const int rows = model.gridRowCount(), columns = std::min(model.gridColumnCount(), 300);
    for (int r = 0; r < rows; r = r < 6 || r >= rows - 4 ? r + 1 : std::max(r + 1, rows - 4))
        for (int c = 0; c < columns; ++c)
            (void)model.cellText(c, r);
    (void)archive::checkArchive(folder);
    return 0;
}
