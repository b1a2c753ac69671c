// The connect dialog: a serial port from the discovered list (or typed, with
// "edit" ticked) and a baud rate. OK with Ctrl held first waits for the
// device node to go and come back (a board that re-enumerates on reset).
#pragma once
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <string>

#include "link/PortDiscovery.h"
#include "platform/Clock.h"

namespace halvix {

// The port box: opening its list, by mouse or keyboard, first calls
// aboutToOpen (which rebuilds the list).
class PortComboBox : public QComboBox {
public:
    using QComboBox::QComboBox;
    std::function<void()> aboutToOpen;
    void showPopup() override
    {
        if (aboutToOpen)
            aboutToOpen();
        QComboBox::showPopup();
    }
};

class ConnectDialog : public QDialog {
    Q_OBJECT
public:
    ConnectDialog(Clock& clock, std::string& dialogPort, int32_t& dialogBaud, PortRoots roots = {}, QWidget* parent = nullptr);

    void BuildDialog();
    void RefreshPorts();
    // A key pressed in one of the boxes; editing: in the port box with
    // "edit" ticked, where keys type. Returns true when the key was
    // swallowed.
    bool ComboKeyDown(uint16_t key, bool editing);
    void ToggleKeyCode();
    void Cancel();
    void Accept();
    // Closing the window or Esc; during the Ctrl wait it ends the wait too.
    void reject() override;

    // Whether Ctrl is held at the moment OK is pressed (replaceable in tests).
    std::function<bool()> ctrlHeld;
    // Window events processed during the Ctrl wait, one step of it: about
    // 10 ms, asleep while no event comes (tests replace it).
    std::function<void()> processEvents;

    QWidget* panel;
    QLabel* portTitle;
    QLabel* baudTitle;
    PortComboBox* portCombo;
    QComboBox* baudCombo;
    QCheckBox* editCheck;
    QLabel* keyCodeLabel;
    QPushButton* cancelButton;
    QPushButton* okButton;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetKeyCodeColour(const QColor& c);
    // Rebuilds the port list and selects the given item if it is there.
    void FillPortList(const QString& select);
    void ShowRemaining(Tick deadline);

    Clock& clock_;
    std::string& dialogPort_;
    int32_t& dialogBaud_;
    PortRoots roots_;
    bool keyCodeVisible_ = false;
    bool waiting_ = false;  // OK waits for the device to go and come back
    bool rejected_ = false; // Cancel came during that wait
};

} // namespace halvix
