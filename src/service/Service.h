#pragma once
#include <QDate>
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>
#include <optional>

namespace orl {

class Connection;

/// The service: start and stop commands, the two timers, the cycle with its per-mode dispatch,
/// the day close and the re-send. One object per process; the window and the headless front end
/// drive it and show its state.
class Service : public QObject {
    Q_OBJECT
public:
    explicit Service(QObject* parent = nullptr);
    ~Service() override;

    /// Arms the one-shot automatic start (50 s after load).
    void armAutoStart(int ms = 50000);
    bool autoStartArmed() const { return m_startTimer.isActive(); }

    /// "啟動服務": connection, dialect, parameters, mode start step, on-line. False when it ended off-line.
    bool cmdStart();
    /// "暫停服務": asks while a cycle runs; enters the off-line state.
    void cmdStop();
    /// One tick of Timer1 (called by the timer every second while on-line).
    void tick();
    /// One service cycle.
    void ServiceWorking();

    bool CheckBackupFile();
    bool CopyBackFile(bool force);
    bool ConnectDB(const QString& fileName = QString());
    void DisConnectHost();
    /// Detects a POS day close and runs the day-close export; true when the day was completed.
    bool BillClose();

    /// "指定日期重轉": re-sends a chosen day (asks for it when `day` is empty). True on success.
    bool cmdSendAgain(std::optional<QDate> day = std::nullopt);
    /// "當日資料重轉": delivers the current day again from its start.
    bool cmdSendAgainToday();
    /// At the start: lists the business days missed while the program was stopped ("未傳送營業日: …") and, with
    /// CatchUp=Y, re-sends them one by one without questions. Returns the days that are still missing.
    QList<QDate> catchUpMissedDays();
    /// "更新Menu" (mode POS): the mall host's master data into the POS, connecting to either when needed.
    bool cmdUpdatePOSmenu();
    /// "更新Menu  (RUR)": applies the head office's product files to the POS menu (the service must be stopped),
    /// then starts the service when `startAfter`. The number of files that could not be opened; -1 when the POS
    /// database could not be reached.
    int cmdUpdateRURMenu(bool startAfter = true);

    // State a window shows.
    bool isOnline() const { return m_online; }
    bool isBusy() const { return m_busy; }
    int counter() const { return m_counter; }
    /// True while Timer1 runs (on-line and no cycle in progress).
    bool tickRunning() const { return m_tickTimer.isActive(); }
    bool lampGreen() const { return m_lampGreen; }
    bool lampYellow() const { return m_lampYellow; }
    bool lampRed() const { return m_lampRed; }
    /// The upload-data connection (Access file in modes KORA and RUR; the mall host in mode POS).
    Connection* uploadConnection() const { return m_upload.get(); }
    /// The interval the tick compares with (seconds).
    void setCheckInterval(int seconds) { m_interval = seconds; }
    int checkInterval() const { return m_interval; }
    /// Whether the last job (cycle, re-send) succeeded, for the command line's exit status.
    bool lastJobOk() const { return m_lastJobOk; }

signals:
    /// On-line/off-line, lamps or busy flag changed.
    void stateChanged();
    /// A text for the message panel (elaMsg), with the number of beeps.
    void panelMessage(const QString& text, int beeps);
    void cycleFinished();
    /// The re-send commands keep the window disabled from start to end.
    void windowEnabled(bool enabled);

private:
    bool startService();
    void SetInitMode();
    void SetOffLineMode();
    void setLamps(bool green, bool yellow, bool red);
    bool runPerCycleExport();
    bool ensurePosConnection();
    /// Mode POS: reconnects to the mall host when its connection went away (a host restart).
    bool ensureHostConnection();
    bool connectHost();
    bool dayCloseDispatch(const QString& closingDay, const QString& posDay);
    bool completion(const QString& posDay, bool afterRur);
    /// Deletes every row of the mode's upload data file tables; the error goes to the error log (`alert`: also
    /// to the operator) under `procedure`.
    bool emptyDataFile(const QString& procedure, bool alert);

    QTimer m_startTimer;
    QTimer m_tickTimer;
    bool m_online = false;
    bool m_catchingUp = false; ///< the start's catch-up re-sends days while the service is already online
    bool m_busy = false;
    bool m_stopRequested = false;
    int m_counter = 0;
    int m_interval = 300;
    bool m_lampGreen = false;
    bool m_lampYellow = false;
    bool m_lampRed = true;
    bool m_latch = false;
    bool m_lastJobOk = true;
    /// Something due in this cycle was not delivered (a day close that failed after the POS closed the day, files
    /// that could not be sent): the cycle still counts its time window, but the job is not reported as done.
    bool m_deliveryFailed = false;
    std::unique_ptr<Connection> m_upload;
    QString m_hostConnectionString;
};

Service& service();

} // namespace orl
