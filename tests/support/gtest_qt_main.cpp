// GoogleTest entry point with a QApplication, so tests may create widgets,
// timers and network objects. A Qt Test executable defines its own main
// through QTEST_MAIN and never references this symbol.
#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("zelmora"));
    QCoreApplication::setApplicationName(QStringLiteral("zelmora"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
