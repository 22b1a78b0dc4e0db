/*
 * Defines the four subsystem categories; each reports only warnings and worse by default.
 */
#include "logging.h"

Q_LOGGING_CATEGORY(lcShell, "zarvo.shell", QtWarningMsg)
Q_LOGGING_CATEGORY(lcArchive, "zarvo.archive", QtWarningMsg)
Q_LOGGING_CATEGORY(lcMeasure, "zarvo.measure", QtWarningMsg)
Q_LOGGING_CATEGORY(lcLink, "zarvo.link", QtWarningMsg)
