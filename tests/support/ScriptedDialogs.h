// Dialogs that record every text and answer from queued replies.
#pragma once
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/Dialogs.h"

namespace halvix {

// Open and save requests draw on the same fileAnswers queue, so a test must queue its answers in
// the order the dialogs will be asked for. Nothing here locks, so calls and the test's own reads
// must not overlap across threads.
class ScriptedDialogs final : public Dialogs {
public:
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    void ShowError(const std::string& text) override { errors.push_back(text); }
    std::string OpenFile(const FileDialogRequest& request) override { return Next(request); }
    std::string SaveFile(const FileDialogRequest& request) override { return Next(request); }
    // Answers from inputAnswers in turn; an empty optional (or none left) is Cancel.
    bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) override
    {
        // Recorded before any answer is looked up, so a cancelled query still leaves its caption
        // and prompt.
        inputCaptions.push_back(caption);
        inputPrompts.push_back(prompt);
        if (inputAnswers.empty())
            return false;
        std::optional<std::string> a = inputAnswers.front();
        inputAnswers.pop_front();
        // Cancel leaves value untouched but uses up its entry: with an empty optional and then "x"
        // queued, the first query fails and the second yields "x".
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
        // Copied first, because pop_front destroys the string that front refers to.
        std::string a = fileAnswers.front();
        fileAnswers.pop_front();
        return a;
    }
};

} // namespace halvix
