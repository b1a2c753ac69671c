// The real dialogs, shown with Qt's modal message and file boxes.
#pragma once
#include "platform/Dialogs.h"

class QWidget;

namespace halvix {

class QtDialogs final : public Dialogs {
public:
    explicit QtDialogs(QWidget* parent = nullptr) : parent_(parent) {}
    void SetParent(QWidget* p) { parent_ = p; }
    void ShowMessage(const std::string& text) override;
    void ShowError(const std::string& text) override;
    std::string OpenFile(const FileDialogRequest& request) override;
    std::string SaveFile(const FileDialogRequest& request) override;
    bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) override;

private:
    QWidget* parent_;
};

} // namespace halvix
