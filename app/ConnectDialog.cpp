/*
 * Lets the user choose a port and a rate, and writes the choice through the references given to
 * the constructor, which must outlive the dialog. FillPortList builds the port list at
 * construction and again whenever the list is opened. Key presses in the two boxes pass through
 * eventFilter to ComboKeyDown, which decides whether they accept, reach the box or are dropped.
 * Accept can stay in a wait that processes events, so other handlers run inside it; waiting_ tells
 * them so, and rejected_ carries a cancel back.
 */
#include "app/ConnectDialog.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTimer>
#include <sys/stat.h>

#include <cstdio>

#include "link/SerialPort.h"
#include "platform/Decimal.h"
#include "platform/KeyMap.h"

namespace halvix {

namespace {

// One step of the Ctrl+OK wait: events are processed, then the node is
// looked at again.
constexpr int kWaitStepMs = 10;

// The count-down's colours during the Ctrl+OK wait: while the device is
// still there, and once it has gone and is awaited back.
constexpr QRgb kAwaitingRemoval = qRgb(128, 0, 0);
constexpr QRgb kAwaitingReturn = qRgb(0, 128, 0);

// The constructor picks its starting rate by position in this list, so a rate inserted near the
// front changes that choice.
const char* const kRates[] = {"50",     "75",     "110",     "134",     "150",     "200",     "300",
                              "600",    "1200",   "1800",    "2400",    "4800",    "9600",    "19200",
                              "38400",  "57600",  "115200",  "230400",  "460800",  "576000",  "921600",
                              "1000000", "1500000", "2000000", "3000000", "4000000"};

// stat() follows symbolic links, so a link whose target has gone counts as missing, as does a
// directory.
bool FileExists(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// Strips characters with codes up to 32 from both ends; text made of nothing else becomes empty.
// The cast is needed where char is signed: a UTF-8 byte such as 0xC3 would be negative and be
// taken for a blank.
std::string Trim(const QString& s)
{
    std::string t = s.toStdString();
    size_t b = 0, e = t.size();
    while (b < e && static_cast<unsigned char>(t[b]) <= 32)
        ++b;
    while (e > b && static_cast<unsigned char>(t[e - 1]) <= 32)
        --e;
    return t.substr(b, e - b);
}

void Place(QWidget* w, int x, int y, int width, int height) { w->setGeometry(x, y, width, height); }

} // namespace

ConnectDialog::ConnectDialog(Clock& clock, std::string& dialogPort, int32_t& dialogBaud, PortRoots roots, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      clock_(clock), dialogPort_(dialogPort), dialogBaud_(dialogBaud), roots_(std::move(roots))
{
    setWindowTitle(QStringLiteral("Connect . . ."));
    // Asks the window system for the state at this moment, not the state recorded with the last
    // event.
    ctrlHeld = [] { return bool(QApplication::queryKeyboardModifiers() & Qt::ControlModifier); };
    // Processes window events for 10 ms, sleeping while none come, so the
    // wait looks at the device node a hundred times a second instead of
    // spinning on it.
    processEvents = [] {
        QEventLoop loop;
        QTimer::singleShot(kWaitStepMs, &loop, &QEventLoop::quit);
        loop.exec();
    };

    panel = new QWidget(this);
    Place(panel, 0, 0, 348, 116);
    portTitle = new QLabel(QStringLiteral("Serial port:"), panel);
    Place(portTitle, 21, 10, 163, 20);
    baudTitle = new QLabel(QStringLiteral("Baud rate:"), panel);
    Place(baudTitle, 224, 10, 89, 20);
    portCombo = new PortComboBox(panel);
    portCombo->setEditable(true);
    portCombo->setInsertPolicy(QComboBox::NoInsert);
    // Without "edit" the port box takes no text by any route (keys, a
    // middle-click paste of the selection, a drop).
    portCombo->lineEdit()->setReadOnly(true);
    Place(portCombo, 13, 34, 192, 28);
    baudCombo = new QComboBox(panel);
    for (const char* r : kRates)
        baudCombo->addItem(QString::fromLatin1(r));
    // Position 14, counted from 0, is 38400. BuildDialog replaces it when the caller's rate is in
    // the list, so it stays just for a rate that is not.
    baudCombo->setCurrentIndex(14);
    Place(baudCombo, 216, 34, 120, 28);
    editCheck = new QCheckBox(QStringLiteral("edit"), panel);
    // Focus by click alone keeps the check box and both buttons out of the Tab order, so Tab moves
    // between the two boxes.
    editCheck->setFocusPolicy(Qt::ClickFocus);
    connect(editCheck, &QCheckBox::toggled, this, [this](bool on) { portCombo->lineEdit()->setReadOnly(!on); });
    Place(editCheck, 13, 74, 64, 30);
    keyCodeLabel = new QLabel(QStringLiteral("0000"), panel);
    keyCodeLabel->setAlignment(Qt::AlignCenter);
    Place(keyCodeLabel, 88, 74, 64, 30);
    // Fully transparent, not hidden: the label keeps its place and still receives the click that
    // ToggleKeyCode answers.
    SetKeyCodeColour(QColor(0, 0, 0, 0));
    cancelButton = new QPushButton(QStringLiteral("Cancel"), panel);
    cancelButton->setFocusPolicy(Qt::ClickFocus);
    Place(cancelButton, 160, 74, 85, 30);
    okButton = new QPushButton(QStringLiteral("OK"), panel);
    okButton->setFocusPolicy(Qt::ClickFocus);
    // QDialog presses an auto-default button on Enter by itself. With that off for both buttons,
    // Enter confirms through ComboKeyDown, where the "edit" state is taken into account.
    okButton->setAutoDefault(false);
    cancelButton->setAutoDefault(false);
    Place(okButton, 251, 74, 85, 30);
    setFixedSize(348, 116);

    // Both combo boxes have an (empty) popup menu of their own.
    portCombo->setContextMenuPolicy(Qt::PreventContextMenu);
    baudCombo->setContextMenuPolicy(Qt::PreventContextMenu);

    portCombo->installEventFilter(this);
    // An editable combo box gives the focus to its line edit, so keys can arrive at either object;
    // eventFilter treats both as the port box.
    portCombo->lineEdit()->installEventFilter(this);
    baudCombo->installEventFilter(this);
    keyCodeLabel->installEventFilter(this);
    connect(cancelButton, &QPushButton::clicked, this, &ConnectDialog::Cancel);
    connect(okButton, &QPushButton::clicked, this, &ConnectDialog::Accept);
    // Opening the list, however it is opened, rebuilds it, so ports plugged
    // in meanwhile appear.
    portCombo->aboutToOpen = [this] { RefreshPorts(); };

    // Comes last because it selects entries in boxes that must already be filled and wired.
    BuildDialog();
}

void ConnectDialog::SetKeyCodeColour(const QColor& c)
{
    QPalette pal = keyCodeLabel->palette();
    pal.setColor(QPalette::WindowText, c);
    keyCodeLabel->setPalette(pal);
}

void ConnectDialog::FillPortList(const QString& select)
{
    std::vector<std::string> ports;
    ListSerialPorts(ports, roots_);
    portCombo->clear();
    for (const std::string& p : ports)
        portCombo->addItem(QString::fromStdString(p));
    // The first entry is the fallback when select is empty or no longer in the list.
    portCombo->setCurrentIndex(0);
    const int i = select.isEmpty() ? -1 : portCombo->findText(select, Qt::MatchExactly);
    if (i >= 0)
        portCombo->setCurrentIndex(i);
}

void ConnectDialog::BuildDialog()
{
    FillPortList(QString::fromStdString(dialogPort_));
    const int j = baudCombo->findText(QString::number(dialogBaud_), Qt::MatchExactly);
    if (j >= 0)
        baudCombo->setCurrentIndex(j);
}

// Ports plugged in or removed while the dialog is open appear or disappear.
void ConnectDialog::RefreshPorts() { FillPortList(portCombo->currentText()); }

bool ConnectDialog::ComboKeyDown(uint16_t key, bool editing)
{
    // Four hexadecimal digits in upper case: key 13 shows as 000D. The text is kept up to date
    // even while the label is transparent.
    keyCodeLabel->setText(QStringLiteral("%1").arg(key, 4, 16, QLatin1Char('0')).toUpper());
    if (editing)
        return false;
    if (key == 13) {
        Accept();
        return true;
    }
    // Tab, Up and Down go on to the box, to move the focus or the choice. The keys left after this
    // are swallowed, so a letter does not jump to another entry.
    if (key == 9 || key == 38 || key == 40)
        return false;
    return true;
}

void ConnectDialog::ToggleKeyCode()
{
    keyCodeVisible_ = !keyCodeVisible_;
    SetKeyCodeColour(keyCodeVisible_ ? palette().color(QPalette::WindowText) : QColor(0, 0, 0, 0));
}

void ConnectDialog::Cancel() { reject(); }

void ConnectDialog::reject()
{
    // Accept is still running further up the stack and sees this flag once processEvents returns.
    // The dialog itself closes straight away.
    if (waiting_)
        rejected_ = true;
    QDialog::reject();
}

void ConnectDialog::ShowRemaining(Tick deadline)
{
    // Subtracted as signed numbers, because the clock can pass the deadline between the loop's
    // test and this line.
    const int64_t remaining = int64_t(deadline) - int64_t(clock_.Now());
    // Adding 50000 gives a small number leading zeros once the last four digits are taken: 42
    // becomes 50042 and shows as 0042ms, 9999 becomes 59999 and shows as 9999ms.
    const std::string s = std::to_string(remaining + 50000);
    keyCodeLabel->setText(QString::fromStdString(s.substr(s.size() >= 4 ? s.size() - 4 : 0) + "ms"));
}

void ConnectDialog::Accept()
{
    // This entry is a notice, not a device, so OK on it acts as Cancel.
    if (portCombo->currentText() == QString::fromLatin1(kNoPortsFound)) {
        reject();
        return;
    }
    dialogPort_ = Trim(portCombo->currentText());
    // Text that does not parse as a number gives kFallbackBaud. Port and rate are both stored
    // before the wait, so they keep the new choice even if the wait is cancelled.
    dialogBaud_ = ParseDecimal(Trim(baudCombo->currentText())).value_or(kFallbackBaud);
    if (ctrlHeld && ctrlHeld()) {
        cancelButton->setEnabled(false);
        okButton->setEnabled(false);
        // One deadline covers both loops: if the device takes 4 seconds to go, about 6 are left
        // for its return.
        const Tick deadline = clock_.Now() + 9999;
        waiting_ = true;
        rejected_ = false;
        SetKeyCodeColour(QColor(kAwaitingRemoval));
        // Waits for the node to go. If it is already missing, the loop is skipped and the wait
        // starts with the return.
        while (!rejected_ && FileExists(dialogPort_) && clock_.Now() <= deadline) {
            ShowRemaining(deadline);
            processEvents();
        }
        SetKeyCodeColour(QColor(kAwaitingReturn));
        // Waits for the node to come back. Running out of time ends the loop without cancelling:
        // accept() still follows.
        while (!rejected_ && !FileExists(dialogPort_) && clock_.Now() <= deadline) {
            ShowRemaining(deadline);
            processEvents();
        }
        waiting_ = false;
        // Enabled again before the cancel test, so the dialog is usable if it is shown again after
        // a cancelled wait.
        cancelButton->setEnabled(true);
        okButton->setEnabled(true);
        // Closed or Esc during the wait: that was a Cancel.
        if (rejected_)
            return;
        // Leaves a tenth of a second between the node's return and the end of the dialog. No
        // window events are processed meanwhile.
        clock_.SleepMs(100);
    }
    accept();
}

bool ConnectDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == keyCodeLabel && event->type() == QEvent::MouseButtonPress) {
        ToggleKeyCode();
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(event);
        QObject* box = (watched == portCombo->lineEdit()) ? portCombo : watched;
        if (waiting_ && (box == portCombo || box == baudCombo)) {
            // While OK waits, Esc cancels and no other key acts (Enter would
            // start a second wait inside the first).
            if (ke->key() == Qt::Key_Escape)
                reject();
            return true;
        }
        if (box == portCombo || box == baudCombo) {
            const uint16_t key = VirtualKeyOf(ke->key(), ke->modifiers(), ke->nativeScanCode());
            // Keys count as typing in the port box with "edit" ticked, and nowhere else; the baud
            // box passes false whatever the tick says.
            return ComboKeyDown(key, box == portCombo && editCheck->isChecked());
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace halvix
