#include "SorvikCore/JsonApart.hpp"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>

#include "SorvikCore/JsonPieces.hpp"

namespace sorvik::json::detail {

namespace {

/// The most threads that decode beside the reading thread: cutting the elements out is the
/// reading thread's alone, and more workers than this wait on it.
constexpr unsigned maxWorkers = 6;

/// Batches waiting per worker before the reading thread decodes one itself: memory holds a
/// few batches, not the array.
constexpr std::size_t waitingPerWorker = 2;

/// Elements cut out of the text, each followed by the bytes after it there, and what became of
/// them.
struct Batch {
    struct Element {
        std::size_t at = 0, size = 0, readable = 0, offset = 0;
        int depth = 0;
    };
    void* place = nullptr;  // the sink's
    std::size_t first = 0;  // the index of its first element
    std::string text;
    std::vector<Element> elements;
    // Set by the thread that decodes it: the element whose error ends the read, and the error.
    std::size_t failedAt = 0;
    std::exception_ptr failure;
};

void decodeBatch(Batch& batch, ApartSink& sink, PieceParser& parser) {
    for (std::size_t i = 0; i < batch.elements.size(); ++i) {
        const Batch::Element& e = batch.elements[i];
        try {
            Value& element =
                parser.parse(std::string_view(batch.text.data() + e.at, e.size), e.readable, e.offset, e.depth);
            sink.decode(batch.place, element, batch.first + i);
            parser.finish();
        } catch (...) {
            // A decoding error stays in the sink: only what ends the whole read comes here.
            batch.failedAt = batch.first + i;
            batch.failure = std::current_exception();
            break;
        }
    }
    std::string().swap(batch.text);
    std::vector<Batch::Element>().swap(batch.elements);
}

/// Threads that decode the batches handed to them; the reading thread decodes too when they
/// fall behind, and once the last batch is cut.
class Workers {
public:
    explicit Workers(ApartSink& sink) : sink_(sink) {}
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;
    ~Workers() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : threads_) t.join();
    }

    /// `last`: no batch follows, so an array of one batch starts no thread.
    void hand(Batch& batch, bool last) {
        if (threads_.empty() && (last || !start())) return decodeBatch(batch, sink_, parser_);
        Batch* own = nullptr;
        {
            std::lock_guard lock(mutex_);
            waiting_.push_back(&batch);
            if (waiting_.size() > waitingPerWorker * threads_.size()) {
                own = waiting_.front();
                waiting_.pop_front();
            }
        }
        wake_.notify_one();
        if (own) decodeBatch(*own, sink_, parser_);
    }

    /// Decodes what waits, then waits for the batches being decoded.
    void finish() {
        std::unique_lock lock(mutex_);
        while (!waiting_.empty()) {
            Batch* own = waiting_.front();
            waiting_.pop_front();
            lock.unlock();
            decodeBatch(*own, sink_, parser_);
            lock.lock();
        }
        ended_.wait(lock, [this] { return busy_ == 0; });
    }

private:
    /// Starts the workers; false where no thread could be started.
    bool start() {
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        const unsigned count = std::min(cores - 1, maxWorkers);
        for (unsigned i = 0; i < count; ++i) {
            try {
                threads_.emplace_back([this] { work(); });
            } catch (const std::system_error&) {
                break;
            }
        }
        return !threads_.empty();
    }

    void work() {
        std::optional<PieceParser> parser;
        try {
            parser.emplace();
        } catch (const std::bad_alloc&) {
            // Without memory for a parser of its own: the reading thread decodes what waits.
            return;
        }
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return closed_ || !waiting_.empty(); });
            if (waiting_.empty()) return;
            Batch* batch = waiting_.front();
            waiting_.pop_front();
            ++busy_;
            lock.unlock();
            decodeBatch(*batch, sink_, *parser);
            lock.lock();
            if (--busy_ == 0) ended_.notify_all();
        }
    }

    ApartSink& sink_;
    PieceParser parser_;  // the reading thread's
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_, ended_;
    std::deque<Batch*> waiting_;
    std::size_t busy_ = 0;
    bool closed_ = false;
};

}  // namespace

bool decodeApart(Value& value, ApartSink& sink, std::size_t batchBytes) {
    std::deque<Batch> batches;
    std::exception_ptr cutFailure;
    {
        Workers workers(sink);
        Batch* filling = nullptr;
        std::size_t count = 0;
        bool streams = false;
        try {
            streams = value.elementTexts([&](const ElementText& element) {
                if (!filling) {
                    Batch& batch = batches.emplace_back();
                    batch.first = count;
                    batch.place = sink.open(count);
                    batch.text.reserve(batchBytes + batchBytes / 4);
                    filling = &batch;
                }
                // With the bytes after it that the parser may look at, as where it was cut.
                const std::size_t readable =
                    element.text.size() + std::min(readPadding, element.capacity - element.text.size());
                filling->elements.push_back(
                    {filling->text.size(), element.text.size(), readable, element.offset, element.depth});
                filling->text.append(element.text.data(), readable);
                ++count;
                if (filling->text.size() >= batchBytes) workers.hand(*std::exchange(filling, nullptr), false);
            });
        } catch (...) {
            // The text ends the read here; what was cut before it may hold an earlier error.
            cutFailure = std::current_exception();
            streams = true;
        }
        if (!streams) return false;
        if (filling) workers.hand(*filling, true);
        workers.finish();
    }
    for (const Batch& batch : batches)
        if (batch.failure) std::rethrow_exception(batch.failure);
    if (cutFailure) std::rethrow_exception(cutFailure);
    return true;
}

}  // namespace sorvik::json::detail
