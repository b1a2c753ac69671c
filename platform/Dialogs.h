// Modal dialogs go through this seam so tests can script the answers and
// read the texts instead of blocking on a window.
#pragma once
#include <deque>
#include <optional>
#include <string>
#include <vector>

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

// Records every text and answers from queued replies.
class ScriptedDialogs final : public Dialogs {
public:
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    void ShowError(const std::string& text) override { errors.push_back(text); }
    std::string OpenFile(const FileDialogRequest& request) override { return Next(request); }
    std::string SaveFile(const FileDialogRequest& request) override { return Next(request); }
    // Answers from inputAnswers in turn; an empty optional (or none left) is Cancel.
    bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) override
    {
        inputCaptions.push_back(caption);
        inputPrompts.push_back(prompt);
        if (inputAnswers.empty())
            return false;
        std::optional<std::string> a = inputAnswers.front();
        inputAnswers.pop_front();
        if (!a)
            return false;
        value = *a;
        return true;
    }

    std::vector<std::string> messages;
    std::vector<std::string> errors;
    std::vector<std::string> fileTitles;
    std::deque<std::string> fileAnswers;
    std::vector<std::string> inputCaptions;
    std::vector<std::string> inputPrompts;
    std::deque<std::optional<std::string>> inputAnswers;

private:
    std::string Next(const FileDialogRequest& request)
    {
        fileTitles.push_back(request.title);
        if (fileAnswers.empty())
            return {};
        std::string a = fileAnswers.front();
        fileAnswers.pop_front();
        return a;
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
