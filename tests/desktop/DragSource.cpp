// A drag source as a file manager is one: a small window that, pressed, drags the files named
// on its command line as file addresses, then prints how the drop ended and exits a while
// later.
// Usage: drag_source FILE...
#include <QApplication>
#include <QDir>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPalette>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <cstdio>

namespace {
class Source : public QWidget {
  public:
    explicit Source(QList<QUrl> urls) : urls_(std::move(urls)) {
        setWindowTitle("drag source");
        resize(160, 120);
        // Magenta, for a test to find it on a screen it cannot ask for window places.
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, QColor(255, 0, 255));
        setPalette(p);
    }

  protected:
    void mousePressEvent(QMouseEvent*) override {
        auto* drag = new QDrag(this);
        auto* mime = new QMimeData;
        mime->setUrls(urls_);
        drag->setMimeData(mime);
        Qt::DropAction done = drag->exec(Qt::CopyAction);
        std::printf("drop %s\n", done == Qt::CopyAction ? "copied" : "ignored");
        std::fflush(stdout);
        // Held a while as a file manager holds it: the target may still ask for the data.
        QTimer::singleShot(10000, [] { QApplication::quit(); });
    }

  private:
    QList<QUrl> urls_;
};
} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QList<QUrl> urls;
    for (int i = 1; i < argc; ++i)
        urls.append(QUrl::fromUserInput(QString::fromLocal8Bit(argv[i]), QDir::currentPath(),
                                        QUrl::AssumeLocalFile));
    Source source(urls);
    source.show();
    return app.exec();
}
