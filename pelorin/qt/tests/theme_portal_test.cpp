// The theme against a desktop portal on a private message bus: the scheme and accent that the portal
// answers at start-up, and the changes it announces later.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusContext>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusVariant>
#include <functional>
#include <map>
#include <optional>

#include "qt/theme.hpp"

namespace {

const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");

// Packs red, green and blue as one D-Bus structure of three doubles; wrapping the QDBusArgument in
// a QVariant lets announce put it inside a variant like any other setting value.
QVariant accent_value(double r, double g, double b) {
  QDBusArgument arg;
  arg.beginStructure();
  arg << r << g << b;
  arg.endStructure();
  return QVariant::fromValue(arg);
}

}  // namespace

// Answers Read the way older portals do: the value wrapped in one variant more than the signature says.
class FakePortal : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

 public:
  // Keyed by setting name alone; Read checks the group separately, so a stored key is found only
  // when asked for under org.freedesktop.appearance.
  std::map<QString, QVariant> values;

 public Q_SLOTS:
  QDBusVariant Read(const QString& group, const QString& key) {
    auto found = values.find(key);
    if (group != kAppearance || found == values.end()) {
      // After sendErrorReply the caller gets a NotFound error, and the empty value returned next
      // is not sent as the reply.
      sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("no such setting"));
      return {};
    }
    // The inner QDBusVariant holds the setting and the outer one is the declared return value, so
    // the reply arrives as a variant within a variant.
    return QDBusVariant(QVariant::fromValue(QDBusVariant(found->second)));
  }
};

namespace {

// A bus of our own, so that the test never meets the desktop's real portal.
class PortalBus : public ::testing::Test {
 protected:
  void SetUp() override {
    // --print-address=1 writes the bus address to standard output for the read below, and --nofork
    // keeps the daemon as this child process so that TearDown can kill it.
    daemon_.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    // Skipping in SetUp leaves the test body unrun on machines without dbus-daemon, instead of
    // failing it.
    if (!daemon_.waitForStarted(5000)) GTEST_SKIP() << "dbus-daemon is not available";
    QDeadlineTimer deadline(5000);
    while (!daemon_.canReadLine() && !deadline.hasExpired()) daemon_.waitForReadyRead(100);
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    ASSERT_FALSE(address_.isEmpty());
    // Two separately named connections give the fake portal and the theme distinct places on the
    // bus, so calls and signals between them pass through the daemon.
    portal_bus_.emplace(QDBusConnection::connectToBus(address_, QStringLiteral("portal")));
    app_bus_.emplace(QDBusConnection::connectToBus(address_, QStringLiteral("app")));
    ASSERT_TRUE(portal_bus_->isConnected());
    // ExportAllSlots publishes Read on the portal path, and the well-known name registered next is
    // the service the theme's calls go to.
    ASSERT_TRUE(portal_bus_->registerObject(kPath, &portal_, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(portal_bus_->registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
  }

  void TearDown() override {
    // Drops this fixture's connection handles and closes both named connections before the daemon
    // is killed.
    portal_bus_.reset();
    app_bus_.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
    QDBusConnection::disconnectFromBus(QStringLiteral("app"));
    daemon_.kill();
    daemon_.waitForFinished(5000);
  }

  // Replies and signals reach the connections only while events are processed, hence the 20 ms
  // slices; the last check decides the result, so false means the wait timed out, and a predicate
  // that is never true turns this into a plain pause.
  static bool wait_until(const std::function<bool()>& done, int ms = 5000) {
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
  }

  void announce(const QString& key, const QVariant& value) {
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("SettingChanged"));
    // The group is fixed to appearance, and the value goes in a single variant as the third
    // argument.
    signal << kAppearance << key << QVariant::fromValue(QDBusVariant(value));
    ASSERT_TRUE(portal_bus_->send(signal));
  }

  QProcess daemon_;
  QString address_;
  FakePortal portal_;
  std::optional<QDBusConnection> portal_bus_;
  std::optional<QDBusConnection> app_bus_;
};

struct AnswerCase {
  const char* name;
  // Without a scheme the fake holds no color-scheme key, so the theme's Read fails with NotFound.
  std::optional<uint> scheme;
  bool dark;
};

class PortalAnswer : public PortalBus, public ::testing::WithParamInterface<AnswerCase> {};

// The test platform's palette is light: "no preference" and no answer leave the theme light.
TEST_P(PortalAnswer, StartsInTheSchemeThePortalAnswers) {
  const AnswerCase& c = GetParam();
  if (c.scheme) portal_.values[QStringLiteral("color-scheme")] = QVariant::fromValue(*c.scheme);
  pelorin::Theme theme(*app_bus_);
  bool answered = false;
  QObject::connect(&theme, &pelorin::Theme::changed, [&] { answered = true; });
  if (c.dark) {
    // Only the dark case waits for changed, because the light answers leave the theme as it
    // started.
    EXPECT_TRUE(wait_until([&] { return answered; }));
  } else {
    wait_until([] { return false; }, 300);  // give a wrong answer time to arrive
  }
  EXPECT_EQ(theme.dark(), c.dark);
}

INSTANTIATE_TEST_SUITE_P(Cases, PortalAnswer,
                         ::testing::Values(AnswerCase{"prefer_dark", 1u, true},
                                           AnswerCase{"prefer_light", 2u, false},
                                           AnswerCase{"no_preference", 0u, false},
                                           AnswerCase{"no_such_setting", std::nullopt, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PortalBus, FollowsAnnouncedChangesOfSchemeAndAccent) {
  portal_.values[QStringLiteral("color-scheme")] = QVariant::fromValue(1u);
  pelorin::Theme theme(*app_bus_);
  ASSERT_TRUE(wait_until([&] { return theme.dark(); }));

  announce(QStringLiteral("color-scheme"), QVariant::fromValue(2u));
  EXPECT_TRUE(wait_until([&] { return !theme.dark(); }));

  announce(QStringLiteral("accent-color"), accent_value(0.0, 0.5, 0.0));
  // The expected colour asks for 0.5 to become 0x80, that is 0.5 × 255 = 127.5 rounded up to 128.
  EXPECT_TRUE(wait_until([&] { return theme.accent() == QColor(0x00, 0x80, 0x00); }))
      << theme.accent().name().toStdString();

  // Out-of-range components mean "no accent": back to the fixed accent.
  announce(QStringLiteral("accent-color"), accent_value(-1.0, -1.0, -1.0));
  EXPECT_TRUE(wait_until([&] { return theme.accent() == QColor(0x00, 0x5F, 0xB8); }))
      << theme.accent().name().toStdString();

  // Settings of other groups are not the theme's.
  QDBusMessage other = QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("SettingChanged"));
  // The key, path and interface are the ones the theme listens for and only the group differs, so
  // the theme must still be light after the 300 ms pause.
  other << QStringLiteral("org.gnome.desktop.interface") << QStringLiteral("color-scheme")
        << QVariant::fromValue(QDBusVariant(QVariant::fromValue(1u)));
  ASSERT_TRUE(portal_bus_->send(other));
  wait_until([] { return false; }, 300);
  EXPECT_FALSE(theme.dark());
}

}  // namespace

#include "theme_portal_test.moc"
