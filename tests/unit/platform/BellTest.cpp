// The bell's two roads, told apart by the RUVARO_BELL_LOG line: with no sound
// server the X bell; with a private PulseAudio server (started here when the
// machine has one) the event sound, and the X bell again once it has gone.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <QByteArray>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <cstring>
#include <optional>

#include "platform/Bell.h"

namespace ruvaro::platform {
namespace {

class BellTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        log_ = dir_.filePath("bells");
        qputenv("RUVARO_BELL_LOG", QFile::encodeName(log_));
        // The sound client keeps its cookie and runtime link under these.
        for (const char* name : kClientDirs) {
            saved_.append(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name))
                                                          : std::nullopt);
            qputenv(name, QFile::encodeName(dir_.path()));
        }
        seam::ResetBells();
    }
    void TearDown() override {
        qunsetenv("RUVARO_BELL_LOG");
        qunsetenv("PULSE_SERVER");
        for (int i = 0; i < saved_.size(); ++i) {
            if (saved_[i])
                qputenv(kClientDirs[i], *saved_[i]);
            else
                qunsetenv(kClientDirs[i]);
        }
        seam::ResetBells();
    }

    QStringList Lines() const {
        QFile file(log_);
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    static constexpr const char* kClientDirs[] = {"HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"};
    QTemporaryDir dir_;
    QString log_;
    QList<std::optional<QByteArray>> saved_;
};

TEST_F(BellTest, RingsTheXBellWhenNoSoundServerAnswers) {
    // A server address where nothing listens: the same as a desktop without one.
    qputenv("PULSE_SERVER", "unix:" + QFile::encodeName(dir_.filePath("nothing-here")));
    Bell();
    Bell();
    EXPECT_EQ(seam::BellsRung(), 2);
    EXPECT_EQ(Lines(), (QStringList{"bell x11", "bell x11"}));
}

TEST_F(BellTest, AServerThatDoesNotAnswerHoldsUpTheRingOnlyBriefly) {
    // A socket that takes the connection and never answers, as a hung server does.
    const QByteArray path = QFile::encodeName(dir_.filePath("hung"));
    const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(server, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(static_cast<std::size_t>(path.size()), sizeof(address.sun_path));
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(server, 8), 0);
    qputenv("PULSE_SERVER", "unix:" + path);
    QElapsedTimer took;
    took.start();
    Bell();
    const qint64 first = took.elapsed();
    Bell();
    Bell();
    EXPECT_LT(first, 3000);
    EXPECT_LT(took.elapsed() - first, 500);  // the question is still open: the X bell at once
    EXPECT_EQ(Lines(), (QStringList{"bell x11", "bell x11", "bell x11"}));
    ::close(server);  // the client's wait ends
}

TEST_F(BellTest, PlaysTheEventSoundThroughASoundServerAndOnlyThat) {
    const QString pulseaudio = QStandardPaths::findExecutable("pulseaudio");
    if (pulseaudio.isEmpty()) GTEST_SKIP() << "pulseaudio is not installed";
    const QString socket = dir_.filePath("native");
    QProcess server;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", dir_.path());
    env.insert("XDG_RUNTIME_DIR", dir_.path());
    env.insert("XDG_CONFIG_HOME", dir_.filePath("config"));
    server.setProcessEnvironment(env);
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(pulseaudio,
                 {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                  "--load=module-null-sink",
                  "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket});
    QDeadlineTimer deadline(10000);
    while (!QFileInfo::exists(socket) && server.state() != QProcess::NotRunning &&
           !deadline.hasExpired())
        server.waitForFinished(50);
    if (!QFileInfo::exists(socket)) {
        server.kill();
        server.waitForFinished();
        GTEST_SKIP() << "pulseaudio could not start here: "
                     << server.readAll().trimmed().toStdString();
    }

    qputenv("PULSE_SERVER", "unix:" + QFile::encodeName(socket));
    Bell();
    Bell();  // the kept connection
    EXPECT_EQ(Lines(), (QStringList{"bell sound", "bell sound"}));

    // The server goes away: the next ring is the X bell, not silence.
    server.kill();
    server.waitForFinished();
    Bell();
    EXPECT_EQ(seam::BellsRung(), 3);
    EXPECT_EQ(Lines(), (QStringList{"bell sound", "bell sound", "bell x11"}));
}

}  // namespace
}  // namespace ruvaro::platform

int main(int argc, char** argv) {
    // The X bell itself is not observed here; no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
