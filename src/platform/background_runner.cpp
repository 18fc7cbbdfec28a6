#include "platform/background_runner.h"

#include <QEventLoop>
#include <QMetaObject>
#include <exception>
#include <thread>

namespace kessvane::platform {

void BackgroundRunner::run(const std::function<void(const Work&)>& job) {
    done_ = 0;
    total_ = 0;
    cancel_ = false;
    running_ = true;
    clock_.start();
    emit started();

    const Work work(
        [this](qint64 done, qint64 total) {
            done_ = done;
            total_ = total;
        },
        [this] { return cancel_.load(); });
    QEventLoop loop;
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            job(work);
        } catch (...) {
            failure = std::current_exception();
        }
        // Queued: reaches the loop even when it has not started turning yet.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();

    running_ = false;
    emit finished();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace kessvane::platform
