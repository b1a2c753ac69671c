// The main window: owns the terminal and its worker threads, lays out the
// status row, the frame and the layers, runs the timers, and forwards
// window, key and menu events to the subsystems.
#pragma once
#include <QAction>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>

#include "app/CaptureEdit.h"
#include "app/CursorBlock.h"
#include "app/ErrorDialogs.h"
#include "app/PaletteEditor.h"
#include "app/ExtraSettings.h"
#include "app/Settings.h"
#include "app/Shape.h"
#include "app/StatusRowWidgets.h"
#include "app/Terminal.h"
#include "app/TerminalPanel.h"
#include "app/WindowCommands.h"
#include "app/WindowPresenter.h"
#include "screen/ScreenGeometry.h"
#include "session/ConnectCommand.h"
#include "link/SerialThread.h"
#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/QtDialogs.h"
#include "receive/ReceivePump.h"
#include "term/Bell.h"
#include "transfer/Paste.h"
#include "transfer/Xmodem.h"

namespace halvix {

class MainWindow : public QWidget, public PumpView, public PresenterView, public FontChangeView {
    Q_OBJECT
public:
    struct Options {
        Dialogs* dialogs = nullptr;   // default: real Qt dialogs
        Console* console = nullptr;   // default: standard output
        bool startThreads = true;     // widget tests may run without the I/O thread
        // The settings file and the palette file; empty: none (tests).
        std::string settingsPath;
        std::string paletteFilePath;
    };
    MainWindow(Clock& clock, Options options, QWidget* parent = nullptr);
    explicit MainWindow(Clock& clock, QWidget* parent = nullptr) : MainWindow(clock, Options{}, parent) {}
    ~MainWindow() override;

    Terminal& terminal() { return *term_; }
    ConnectCommand& connectCommand() { return *connect_; }
    LocalCommands& localCommands() { return *localCommands_; }
    // Replaces the connect dialog (tests script it).
    void SetConnectDialog(ConnectDialogSeam* d);
    // A device named on the command line: once the window is first active it
    // is connected to as the quick-connect key would (baud 0: the last rate
    // used, else 115200).
    void ConnectAtStart(const std::string& path, int32_t baud);

    // Application events.
    void ApplicationActivated();
    void ApplicationDeactivated();
    void ApplicationIdle();

    // Menu.
    void PreparePopupMenu();
    void ClearOrReset(ClearTarget what);
    // The console diagnostics: 0 off, 1 the received data, 2 the VT and
    // graphics codes.
    void ChooseDiagnostics(int mode);
    void Exit();
    void Connect(ConnectMode mode);
    void Disconnect();
    void StartLog();
    void StopLog();
    void ChangeScreenFont();
    // "select/copy text": the screen's text in a view over the text area.
    void OpenCaptureView();
    void CloseCaptureView();
    // Ctrl+S in the capture view: its text to a file chosen in the save
    // dialog; a failure is reported in a message.
    void SaveCaptureView();
    // "time-stamp log lines": remembered in Halvix64.ini.
    void SetLogTimes(bool on);
    // Closed, the capture view keeps this small size of its own until it is
    // opened over the text area again.
    static constexpr QSize kClosedCaptureViewSize{94, 90};
    void ChooseFontColour(int32_t n);
    void ChooseTextColourMode(int32_t n);
    void RunPaletteEditor();
    // Tests answer the palette editor instead of a person (it is shown
    // modally otherwise).
    std::function<void(PaletteEditor&)> paletteEditorScript;
    // Where the settings file's values live.
    SettingsTargets Settings();
    void StartPaste(PasteSource source);
    void CancelPaste();

    // Runs the shut-down steps (settings, log, link, fade-out). Called once,
    // when the window closes.
    void Shutdown();

    // PumpView
    void ShowTick() override;
    void FollowCursor() override { presenter_->FollowCursor(); }
    bool Animating() const override { return presenter_->FadingIn() || term_->status.Animating(); }
    std::array<int64_t, 2> MsUntilAgesChange() const override { return term_->status.MsUntilAgesChange(); }

    // PresenterView
    void SetCursorVisible(bool v) override { cursorBox->setVisible(v); }
    int CursorLeft() const override { return cursorBox->x(); }
    int CursorTop() const override { return cursorBox->y(); }
    void SetCursorLeft(int x) override { cursorBox->move(x, cursorBox->y()); }
    void SetCursorTop(int y) override { cursorBox->move(cursorBox->x(), y); }
    uint32_t CursorColour() const override { return cursorColour_; }
    void SetCursorColour(uint32_t packed) override;
    bool ShiftHeld() const override;
    bool CapsLockOn() const override;
    int WindowAlpha() const override { return Alpha; }
    void SetWindowAlpha(int alpha) override;
    void BlinkPhaseChanged(int phase) override { term_->status.BlinkTimeUpdate(phase); }
    WindowPresenter& presenter() { return *presenter_; }

    // FontChangeView
    std::optional<QFont> RunFontDialog(const QFont& current) override;
    void SetCaptureViewFont(const QFont& font) override { captureView->setFont(font); }
    void HideCursorAtOrigin() override;
    void SizeCursor(int width, int height) override { cursorBox->resize(width, height); }
    QSize ClientSize() const override { return size(); }
    QRect WorkArea() const override;
    QPoint FrameOffset() const override { return geometry().topLeft() - frameGeometry().topLeft(); }
    void StopTimers() override;
    void StartTimers() override;
    void RemoveSizeLimits() override;
    void SizeFrame(const QSize& size) override { frame->resize(size); }
    void SizeLayerImages(const QSize& layer) override;
    void SetFixedClientSize(const QSize& size) override { setFixedSize(size); }
    // Tests answer the font dialog instead of a person.
    std::function<std::optional<QFont>(const QFont&)> fontDialog;

    // Window state the other parts read.
    bool FirstActivation = true;
    bool AppActive = false;
    bool DialogOpen = false;
    int Alpha = 0;
    // Settings state with no other home: the checked colour items, and the
    // bell volume as the settings file holds it (handed to the bell's own
    // volume after loading, taken back from it before saving).
    ColourMenuChecks colourChecks;
    int32_t BellVolume = 50;

    // Components.
    QFrame* statusBevel = nullptr;
    // The status row, left to right.
    StatusLabel* statusLabel = nullptr;     // last byte, cursor row/col, last key
    StatusLabel* rxAgeLabel = nullptr;      // time since the last receive
    StatusLabel* txAgeLabel = nullptr;      // time since the last transmit
    StatusLabel* rxFillLabel = nullptr;     // receive-buffer fill
    StatusLabel* onlineLamp = nullptr;
    StatusLabel* loggingLamp = nullptr;
    StatusLabel* pasteLabel = nullptr;      // paste bytes still to send
    StatusLabel* modemLinesLabel = nullptr; // DTR/RTS/CTS/DSR
    std::array<StatusLabel*, 8> StatusRowLabels() const
    {
        return {statusLabel, rxAgeLabel, txAgeLabel, rxFillLabel, onlineLamp, loggingLamp, pasteLabel, modemLinesLabel};
    }
    Shape* frame = nullptr;
    TerminalPanel* terminalPanel = nullptr;
    CursorBlock* cursorBox = nullptr;
    CaptureEdit* captureView = nullptr;
    QLabel* focusLostPicture = nullptr;
    QFrame* volumePanel = nullptr;
    QLabel* volumeGauge = nullptr;
    QTimer* receiveTimer = nullptr;
    QTimer* transferTimer = nullptr;
    QTimer* errorTimer = nullptr;
    QTimer* reconnectTimer = nullptr;
    // Readable when the I/O thread stored input for a window whose ticks wait.
    QSocketNotifier* inputWake = nullptr;
    QMenu* popupMenu = nullptr;
    QAction* connectItem = nullptr;
    QAction* disconnectItem = nullptr;
    QAction* reconnectItem = nullptr;
    QAction* logTimesItem = nullptr;
    QAction* startLogItem = nullptr;
    QAction* stopLogItem = nullptr;
    QAction* captureItem = nullptr;
    QMenu* pasteMenu = nullptr;
    QAction* pasteClipboardItem = nullptr;
    QAction* pasteFileItem = nullptr;
    QAction* cancelPasteItem = nullptr;
    QAction* screenFontItem = nullptr;
    QMenu* fontColourMenu = nullptr;
    std::array<QAction*, 8> fontColourItems{};
    QMenu* dimmableTextMenu = nullptr;
    std::array<QAction*, 3> dimmableTextItems{};
    QAction* paletteEditorItem = nullptr;
    QMenu* clearResetMenu = nullptr;
    QAction* clearGraphicsItem = nullptr;
    QAction* clearTextItem = nullptr;
    QAction* clearRxItem = nullptr;
    QAction* resetTerminalItem = nullptr;
    QAction* clearHistoryItem = nullptr;
    QMenu* diagnosticsMenu = nullptr;
    QAction* diagnosticsOffItem = nullptr;
    QAction* diagnosticsRxItem = nullptr;
    QAction* diagnosticsCodesItem = nullptr;
    QAction* exitItem = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    bool focusNextPrevChild(bool) override { return false; }

private:
    // The window's parts, built in this order.
    void BuildWindow();
    // Caption, application title, window flags, background.
    void SetUpWindow();
    // The status row's labels; returns their height.
    int BuildStatusRow();
    // The settings file and the palette file, then the screen font they
    // leave, settled so the window fits the screen, and the layout from it.
    void LoadSettingsAndFont(int labelHeight);
    // The frame, the text layer and what lies on it, and the window's size.
    void BuildTerminalArea();
    // The receive, transfer and error timers, stopped.
    void CreateTimers();
    void BuildPopupMenu();
    void BuildPasteMenu();
    // The subsystems joined to the window's parts and to each other.
    void WireSubsystems();
    // The bell thread and the I/O thread (unless the options leave them out).
    void StartThreads();
    QAction* DiagnosticsItem(int mode) const;
    bool HandleMouse(QObject* watched, QMouseEvent* e);
    void ReceiveTick();
    // After a tick: the next one in 15 ms, or later on a quiet window.
    void PaceReceiveTicks();
    // Something happened that the next ticks may show: they come every
    // 15 ms again, the first at once.
    void WakeReceiveTicks();
    void TransferTick();
    void ErrorTick();
    void ReconnectTick();
    void SetReconnect(bool on);
    // target: the object the key is for.
    bool HandleKey(QKeyEvent* e, bool press, QObject* target = nullptr);

    // The connect dialog behind the CONNECT command's seam.
    class ConnectDialogRunner final : public ConnectDialogSeam {
    public:
        explicit ConnectDialogRunner(MainWindow& window) : window_(window) {}
        bool Run(std::string& DialogPort, int32_t& DialogBaud) override;

    private:
        MainWindow& window_;
    };

    Clock& clock_;
    QtDialogs qtDialogs_;
    StdoutConsole stdoutConsole_;
    Dialogs& dialogs_;
    Console& console_;
    std::unique_ptr<Terminal> term_;
    std::unique_ptr<WindowPresenter> presenter_;
    ConnectDialogRunner connectDialog_{*this};
    std::unique_ptr<ConnectCommand> connect_;
    std::unique_ptr<SerialThread> serialThread_;
    AlsaPcm bellPcm_;
    std::unique_ptr<BellThread> bellThread_;
    std::unique_ptr<XmodemTransfer> xmodem_;
    std::unique_ptr<ErrorDialogs> errors_;
    std::unique_ptr<StatusRowWidgets> statusWidgets_;
    std::unique_ptr<WindowCommands> windowCommands_;
    std::unique_ptr<LocalCommands> localCommands_;
    uint32_t cursorColour_ = 0;
    bool capsLock_ = false;
    bool shiftHeld_ = false;
    std::string settingsPath_;
    ExtraSettings extra_;
    std::string paletteFilePath_;
    bool destroyed_ = false;
    bool captureCloseArmed_ = false; // Enter or Esc went down in the capture view
    bool startThreads_ = true;
    std::string startDevice_;
    int32_t startBaud_ = 0;
};

} // namespace halvix
