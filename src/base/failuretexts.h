// What a handler reports when it fails: "Exception in Form1::AGraphExecute()",
// "Исключение в frmGraph::FormCreate", "exception in Screenshot::BtnSaveClick". These texts
// are in one language each, whatever the program's language, and users quote them in their
// letters, so every handler keeps the words it has always shown; they live in this one table so
// that no handler spells its own and two places never report one handler differently.
//
// A handler is named "<window or class>::<handler>" (or a bare function name); a name that is
// not in the table does not compile:
//     guarded(failureText("frmGraph::FormCreate"), [&] { ... });
#pragma once

#include <QString>

#include <cstddef>
#include <string_view>

namespace failures {

// How the text is built from the handler's name.
enum class Style {
    Call,      // "Exception in <name>()"
    Ru,        // "Исключение в <name>"
    RuCall,    // "Исключение в <name>()"
    Lower,     // "exception in <name>"
    LowerCall, // "exception in <name>()"
};

struct Entry
{
    std::string_view handler;
    Style style;
    std::string_view exact = {}; // the whole text where it is not the style's (UTF-8)
};

inline constexpr Entry kTable[] = {
    // Functions of no window.
    {"CheckAlarmBounds1Point", Style::Call},
    {"CheckAndCreateConfigFolder", Style::Call},
    {"GetComPortList", Style::Call},
    {"SetFrmAlarmSize", Style::Call},

    // The main window and the menu commands that open other windows.
    {"Form1::ACheckBoundsAlarmExecute", Style::Call},
    {"Form1::ACopyAllExecute", Style::Call},
    {"Form1::ACopySelectExExecute", Style::Call},
    {"Form1::ACopySelectExecute", Style::Call},
    {"Form1::ADeleteProcessExecute", Style::Call},
    {"Form1::AFlashRdExecute", Style::Call},
    {"Form1::AGetScreenshotExecute", Style::Call},
    {"Form1::AGraphExecute", Style::Call},
    {"Form1::AGraphUniversExecute", Style::Call},
    {"Form1::ALambdaExecute", Style::Call},
    {"Form1::ATimeSincExecute", Style::Call},
    {"Form1::AUpdateReadExecute", Style::Call},
    {"Form1::COM_PortSelect", Style::Call},
    {"Form1::DeviceComPortMenuFill", Style::Call},
    {"Form1::FormResize", Style::Call},
    {"Form1::ListBoxChoiceProcDblClick", Style::Call},
    {"Form1::ListBoxChoiceProcKeyDown", Style::Call},
    {"Form1::ListBoxChoiceProcMouseDown", Style::Call},
    {"Form1::LogBegin", Style::Call},
    {"Form1::PortClose", Style::Call},
    {"Form1::PortOpen", Style::Call},
    {"Form1::StringGrid1KeyDown", Style::Call},
    {"Form1::StringGrid1MouseDown", Style::Call},
    {"Form1::StringGrid1MouseMove", Style::Call},
    {"Form1::TimerRedrawTimer", Style::Call},
    {"Form1::TimerWriteCommentTimer", Style::Call}, // the error's own text follows on a new line
    {"Form1::cbAlarmEnableClick", Style::Call},
    {"Form1::cbErrorEnableClick", Style::Call},
    {"Form1::frxReportGetValue", Style::Call},
    {"Form1::itmAliasEditClick", Style::Call},
    {"Form1::itmBoundAlarmTuneClick", Style::Call},
    {"Form1::itmCOMportClick", Style::Call},
    {"Form1::itmDimensionsTuneClick", Style::Call},
    {"Form1::itmPrintClick", Style::Call},
    {"Form1::itmPublishingClick", Style::Call},
    {"Form1::itmReportClick", Style::Call},
    {"Form1::itmReportTuneClick", Style::Call},
    {"Form1::itmScaleTuneClick", Style::Call},

    // The registrar's requests and the download (the error's own text may follow on a new line).
    {"LinkProc::BitmapFileDelete", Style::Call},
    {"LinkProc::BitmapFileWrite", Style::Call},
    {"LinkProc::FlashPageRd", Style::Call},
    {"LinkProc::FlashSectorRd", Style::Call},
    {"LinkProc::FullDataFlashReadLCD", Style::Call},
    {"LinkProc::FullDataFlashReadTFT", Style::Call},
    {"LinkProc::FullDataReadTFT", Style::Call},
    {"LinkProc::NewProcessesReadLCD", Style::Call},
    {"LinkThread::Execute", Style::Call},
    {"LinkThread::RdBufClear", Style::Call},
    {"LinkThread::SendByte", Style::Call},

    {"frmAliasEdit::AliasRead", Style::Ru},
    {"frmAliasEdit::AliasWrite", Style::Ru},
    {"frmAliasEdit::FormClose", Style::Ru},
    {"frmAliasEdit::FormCreate", Style::Ru},
    {"frmAliasEdit::ScrollBarColWidthChange", Style::Ru},

    {"frmBoundAlarm::BoundAlarmRead", Style::Ru},
    {"frmBoundAlarm::BoundAlarmWrite", Style::Ru},
    {"frmBoundAlarm::EditChange", Style::Ru},
    {"frmBoundAlarm::FormClose", Style::Ru},
    {"frmBoundAlarm::FormCreate", Style::Ru},
    {"frmBoundAlarm::ListBox1Click", Style::Ru},

    {"frmDimensions::FormClose", Style::Ru},
    {"frmDimensions::FormCreate", Style::Ru},
    {"frmDimensions::RadioButtonClick", Style::Ru},

    // The column graph window and its chart.
    {"frmGraph::AClipboardExecute", Style::Ru},
    {"frmGraph::AddAlarmBounds", Style::Ru},
    {"frmGraph::AMarksExecute", Style::Ru},
    {"frmGraph::APointsExecute", Style::Ru},
    {"frmGraph::APrintExecute", Style::Ru},
    {"frmGraph::ASaveToFileExecute", Style::Ru},
    {"frmGraph::AShowAlarmBoundsExecute", Style::Ru},
    {"frmGraph::Chart1MouseDown", Style::Ru},
    {"frmGraph::Chart1MouseMove", Style::Ru},
    {"frmGraph::Chart1MouseUp", Style::Ru},
    {"frmGraph::CheckChangeGaugeDimension", Style::Ru},
    {"frmGraph::FillGraphParam", Style::Ru},
    {"frmGraph::FormClose", Style::Ru},
    {"frmGraph::FormCreate", Style::Ru},
    {"frmGraph::GraphicFill", Style::Ru},
    {"frmGraph::SaveGaugeDimension", Style::Ru},
    {"frmGraph::SetOptimalBottomMarginToLeftAxis", Style::Ru},
    {"frmGraph::SetOptimalLeftMarginToBottomAxis", Style::Ru},
    {"frmGraph::SetOptimalRightMarginToBottomAxis", Style::Ru},
    {"frmGraph::SetOptimalTopMarginToLeftAxis", Style::Ru},
    {"frmGraph::SetTimeMinorTickCount", Style::Ru},
    {"frmGraph::TimerRedrawTimer", Style::Ru},
    {"frmGraph::TimerSizeSaveTimer", Style::Ru},

    {"frmGraphUConfig::Chart1Click", Style::Ru},

    // The graph set window and its chart.
    {"frmGraphUnivers::AClipboardExecute", Style::Ru},
    {"frmGraphUnivers::AExportCsvExecute", Style::Ru},
    {"frmGraphUnivers::APointsExecute", Style::Ru},
    {"frmGraphUnivers::APrintExecute", Style::Ru},
    {"frmGraphUnivers::ASaveToFileExecute", Style::Ru},
    {"frmGraphUnivers::ASetConfigExecute", Style::Ru},
    {"frmGraphUnivers::ASetExecute", Style::Ru},
    {"frmGraphUnivers::AShowLegendExecute", Style::Ru},
    {"frmGraphUnivers::Chart1MouseMove", Style::Ru},
    {"frmGraphUnivers::Chart1MouseUp", Style::Ru},
    {"frmGraphUnivers::CheckChangeGaugeDimension", Style::Ru},
    {"frmGraphUnivers::FillGraphUniversParam", Style::Ru},
    {"frmGraphUnivers::FormClose", Style::Ru},
    {"frmGraphUnivers::FormCreate", Style::Ru},
    {"frmGraphUnivers::FormResize", Style::Ru},
    {"frmGraphUnivers::GraphicFill", Style::Ru},
    {"frmGraphUnivers::SaveGaugeDimension", Style::Ru},
    {"frmGraphUnivers::SetOptimalBottomMarginToLeftAxis", Style::Ru},
    {"frmGraphUnivers::SetOptimalBottomMarginToRightAxis", Style::Ru},
    {"frmGraphUnivers::SetOptimalLeftMarginToBottomAxis", Style::Ru},
    // This one has always been reported with the window's name cut short.
    {"frmGraphUnivers::SetOptimalRightMarginToBottomAxis", Style::Ru,
     "Исключение в rmGraphUnivers::SetOptimalRightMarginToBottomAxis"},
    {"frmGraphUnivers::SetOptimalTopMarginToLeftAxis", Style::Ru},
    {"frmGraphUnivers::SetOptimalTopMarginToRightAxis", Style::Ru},
    {"frmGraphUnivers::SetTimeMinorTickCount", Style::Ru},
    {"frmGraphUnivers::TimerRedrawTimer", Style::Ru},
    {"frmGraphUnivers::TimerSizeSaveTimer", Style::Ru},

    {"frmLambda::CopyClick", Style::Ru},
    {"frmLambda::EditChange", Style::Ru},
    {"frmLambda::FormClose", Style::Ru},
    {"frmLambda::FromTableClick", Style::Ru},

    {"frmPointStyleChoice::FormCreate", Style::Ru},

    {"frmPublishing::FormCreate", Style::Ru},
    {"frmPublishing::btnOkClick", Style::Ru},

    {"frmReportsTune::FormClose", Style::Ru},
    {"frmReportsTune::FormCreate", Style::Ru},
    {"frmReportsTune::ReportsParamRead", Style::Ru},
    {"frmReportsTune::ReportsParamWrite", Style::Ru},

    {"frmScaleTune::EditChange", Style::Ru},
    {"frmScaleTune::FormClose", Style::Ru},
    {"frmScaleTune::FormCreate", Style::Ru},
    {"frmScaleTune::ScaleRead", Style::Ru},
    {"frmScaleTune::ScaleWrite", Style::Ru},

    // The screenshot window reports under two names.
    {"frmScreenshot::BtnGetPictureClick", Style::Ru},
    {"frmScreenshot::FormCreate", Style::Ru},
    {"frmScreenshot::GenerateFileName", Style::RuCall},
    {"frmScreenshot::cbFileTypeChange", Style::Ru},
    {"Screenshot::AutoCopy", Style::Lower},
    {"Screenshot::BtnBackgroundColorClick", Style::Lower},
    {"Screenshot::BtnCopyClick", Style::Lower},
    {"Screenshot::BtnDeleteClick", Style::Lower},
    {"Screenshot::BtnPenColorClick", Style::Lower},
    {"Screenshot::BtnSaveClick", Style::Lower},
    {"Screenshot::ButtonGaugeClick", Style::Lower},
    {"Screenshot::DeleteFindFiles", Style::Lower},
    {"Screenshot::FileAutoSave", Style::Lower},
    {"Screenshot::FillFileName", Style::Lower},
    {"Screenshot::RepaintLCDScreenShot", Style::Lower},
    {"Screenshot::RepaintTFTScreenShot", Style::LowerCall},
    {"Screenshot::SaveToFile", Style::Lower},
    {"Screenshot::cbAutoCopyClick", Style::Lower},
    {"Screenshot::cbAutoIncClick", Style::Lower},
    {"Screenshot::cbAutoSaveClick", Style::Lower},
    {"Screenshot::cbDoubleClick", Style::Lower},
    {"Screenshot::cbSeriesClick", Style::Lower},
    {"Screenshot::seriesTick", Style::Lower},
};

inline constexpr std::size_t kCount = std::size(kTable);

consteval bool namesAreUnique()
{
    for (std::size_t i = 0; i < kCount; ++i)
        for (std::size_t j = i + 1; j < kCount; ++j)
            if (kTable[i].handler == kTable[j].handler)
                return false;
    return true;
}
static_assert(namesAreUnique(), "a handler is named twice in the failure table");

// A handler of the table, checked when the program is compiled.
class Handler
{
public:
    consteval Handler(const char *name) : m_index(find(name)) {}
    std::size_t index() const { return m_index; }

    // For tests that go through the whole table.
    static Handler at(std::size_t index) { return Handler(index, 0); }

private:
    Handler(std::size_t index, int) : m_index(index) {}
    static consteval std::size_t find(std::string_view name)
    {
        for (std::size_t i = 0; i < kCount; ++i)
            if (kTable[i].handler == name)
                return i;
        throw "not a handler of the failure table";
    }
    std::size_t m_index;
};

} // namespace failures

// The text a failing handler reports.
QString failureText(failures::Handler handler);
