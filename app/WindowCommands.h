// The main window's side of the local commands: the menu items they share,
// the popup menu at the pointer, the bell-volume gauge, the cursor block.
#pragma once
#include "input/LocalCommands.h"

namespace halvix {

class MainWindow;

class WindowCommands final : public LocalCommandView {
public:
    explicit WindowCommands(MainWindow& window) : window_(window) {}

    void ClearOrReset(ClearTarget what) override;
    void PopUpMenuAtPointer() override;
    void QuickConnect() override;
    void CloseSerialPort() override;
    bool ToggleDoubleBuffering() override;
    void StartClipboardPaste() override;
    void CancelPaste() override;
    Tick PasteStartTime() const override;
    Tick PasteLastSendTime() const override;
    bool LoggingOn() const override;
    void StopLog() override;
    std::string LogFileName() const override;
    bool AppendLog() override;
    uint8_t BellVolume() const override;
    void SetBellVolume(uint8_t volume) override;
    void ShowVolumePanel(const std::string& gauge, int32_t timeoutMs) override;
    std::string ScreenFontName() const override;
    int CursorWidth() const override;
    int CursorHeight() const override;

private:
    MainWindow& window_;
};

} // namespace halvix
