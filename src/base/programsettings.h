// The keys of the program's settings file, Zarvo32.ini, read by the window and by zarvo-cli.
// Values keep their historical forms: switches of [Config] and [Ports] in "Yes"/"No" or
// "Y"/"N", window places as whole numbers.
#pragma once

#include "base/settingskey.h"

namespace settings::program {

// Sections.
inline constexpr char Config[] = "Config";
inline constexpr char Ports[] = "Ports";
inline constexpr char MainWindow[] = "FormMain";
inline constexpr char HistoryWindow[] = "frmStatus";
inline constexpr char Screenshot[] = "Screenshot";
inline constexpr char Reports[] = "Reports";
inline constexpr char GraphWindow[] = "FormGraph";
inline constexpr char SetWindow[] = "FormGraphU";
inline constexpr char Publish[] = "Publish";

// [Config]
inline constexpr Text LangId{{Config, "LangId"}};                 // "Eng", "Rus", empty: not chosen
inline constexpr Number ColWidth{{Config, "ColWidth"}, 65};       // the least sensor column width
inline constexpr YesNo Flash{{Config, "Flash"}};                  // the flash read command is offered
inline constexpr Number Uses{{Config, "Uses"}};                   // starts of the window
inline constexpr Text ComPortLog{{Config, "ComPortLog"}, "No"};   // anything but "No" logs the link
inline constexpr Text LastReadPath{{Config, "LastReadPath"}};     // project import folder
inline constexpr Text LastSavePath{{Config, "LastSavePath"}};     // project export folder
inline constexpr YN ClockSynchroAuto{{Config, "ClockSynchroAuto"}, true};
// The ports used last, newest first: the first key has no number, the others 1, 2, ...
inline constexpr Number RememberedPort{{Config, "COMPortNumber"}};
inline constexpr Number RememberedPortN{{Config, "COMPortNumber%1"}};

// [Ports]: COM<n> = a device path; new devices are numbered automatically unless AutoScan is off.
inline constexpr Text PortDevice{{Ports, "COM%1"}};
inline constexpr YesNo AutoScan{{Ports, "AutoScan"}, true};

// [FormMain] besides its place
inline constexpr Key Skin{MainWindow, "Skin"}; // the default follows the desktop
inline constexpr Flag Border{{MainWindow, "Border"}, true};

// [Screenshot]
inline constexpr Key ScreenDouble{Screenshot, "Double"};
inline constexpr Flag ScreenAutoInc{{Screenshot, "AutoInc"}};
inline constexpr Key ScreenPenColor{Screenshot, "PenColor"};
inline constexpr Key ScreenBackgroundColor{Screenshot, "BackgroundColor"};
inline constexpr Key ScreenFileType{Screenshot, "FileType"};
inline constexpr Key ScreenAutoCopy{Screenshot, "AutoCopy"};
inline constexpr Key ScreenAutoSave{Screenshot, "AutoSave"};
inline constexpr Key ScreenLastReadPath{Screenshot, "LastReadPath"};
inline constexpr Key ScreenSeriesInterval{Screenshot, "SeriesInterval"};

// [Reports]
inline constexpr Number ReportNumber{{Reports, "LastNumber"}, 1}; // the report chosen last
inline constexpr Text ReportExportPath{{Reports, "LastExportPath"}};

// [Publish]: the broker the window publishes the archive's readings to. Paths only: the user
// name and password stay in the credentials file, never in this file.
inline constexpr YesNo PublishOn{{Publish, "Enabled"}};
inline constexpr Text PublishUrl{{Publish, "Url"}};                 // mqtt://host:port/prefix or mqtts://...
inline constexpr Text PublishCredentials{{Publish, "CredentialsFile"}};
inline constexpr Text PublishCa{{Publish, "CaFile"}};
inline constexpr Text PublishCert{{Publish, "CertFile"}};
inline constexpr Text PublishKey{{Publish, "KeyFile"}};

} // namespace settings::program

// Keys of a window's own section of Zarvo32.ini (its place, its switches, its folders).
namespace settings::window {

inline constexpr Key Left{nullptr, "Left"};
inline constexpr Key Top{nullptr, "Top"};
inline constexpr Key Width{nullptr, "Width"};
inline constexpr Key Height{nullptr, "Height"};
inline constexpr Key Maximized{nullptr, "Maximized"};
inline constexpr Key Adapter{nullptr, "Adapter"};       // the page shown last
inline constexpr Key SetupLeft{nullptr, "SetupLeft"};   // the graph set configuration window
inline constexpr Key SetupTop{nullptr, "SetupTop"};
inline constexpr Key ExportPath{nullptr, "ExportPath"};
inline constexpr Key LastGrSet{nullptr, "LastGrSet"};
inline constexpr Key PrintTopMargin{nullptr, "PrintTopMargin"};
inline constexpr Key PrintBottomMargin{nullptr, "PrintBottomMargin"};
inline constexpr Key PrintLeftMargin{nullptr, "PrintLeftMargin"};
inline constexpr Key PrintRightMargin{nullptr, "PrintRightMargin"};
inline constexpr Key PrintResolution{nullptr, "PrintResolution"};

// The chart windows' switches, on unless stored otherwise.
inline constexpr YesNo Points{{nullptr, "Points"}, true};
inline constexpr YesNo Marks{{nullptr, "Marks"}, true};
inline constexpr YesNo ShowLegend{{nullptr, "ShowLegend"}, true};
inline constexpr YesNo ShowAlarmBounds{{nullptr, "ShowAlarmBounds"}, true};
inline constexpr YesNo Cursor{{nullptr, "Cursor"}, true};
inline constexpr YesNo LinkCursors{{nullptr, "LinkCursors"}, true};

} // namespace settings::window
