// The client's entry point: it only wires the parts together.
#include <QApplication>
#include <QLabel>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("zelmora"));
    QCoreApplication::setApplicationName(QStringLiteral("zelmora"));
    QLabel placeholder(QStringLiteral("Zelmora"));
    placeholder.resize(540, 960);
    placeholder.show();
    return app.exec();
}
