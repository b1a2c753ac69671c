// Modal dialogs go through this seam so tests can script the answers and
// read the texts instead of blocking on a window.
#pragma once
#include <string>

namespace halvix {

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // A plain message box with one OK button. Each '\r' is a line break.
    virtual void ShowMessage(const std::string& text) = 0;
    // The error dialog: caption "Halvix - Error", warning icon, one OK button.
    virtual void ShowError(const std::string& text) = 0;
    // File dialogs: an empty result means the user cancelled.
    struct FileDialogRequest {
        std::string title;
        std::string defaultExt;
        std::string filter;
        std::string initialDir;
        bool overwritePrompt = false;
    };
    virtual std::string OpenFile(const FileDialogRequest& request) = 0;
    virtual std::string SaveFile(const FileDialogRequest& request) = 0;
    // The input box with OK and Cancel: value is the initial text and, on
    // OK (true), what the user entered. A stand-in that never asks answers
    // Cancel.
    virtual bool InputQuery(const std::string& /*caption*/, const std::string& /*prompt*/, std::string& /*value*/)
    {
        return false;
    }
};

// The margin of blanks the program's messages keep around their lines.
inline const std::string kPad = "      ";

// Converts the program's message text ('\r' as line break) into display text.
std::string MessageDisplayText(const std::string& text);

// Sets the window's modal-dialog flag for as long as a dialog is up, and
// clears it however the dialog ends.
struct DialogOpenScope {
    explicit DialogOpenScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~DialogOpenScope() { flag_ = false; }
    DialogOpenScope(const DialogOpenScope&) = delete;
    DialogOpenScope& operator=(const DialogOpenScope&) = delete;
    bool& flag_;
};

} // namespace halvix
