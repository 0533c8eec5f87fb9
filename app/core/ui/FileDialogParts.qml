import QtQuick
import QtQuick.Dialogs
import QtQuick.Dialogs.quickimpl

// Where the platform has no file dialog of its own, Qt draws one in QML from the
// module imported here. Compiling this file before the file dialog opens loads
// that module, so that its drawn dialog can be compiled too: a module missing on
// the machine then becomes a sentence for the user instead of bringing the program
// down. It also lets the import scan see the modules the drawn dialog needs.
QtObject {}
