#pragma once
// Decoding the elements of a large array on several threads. Where the array streams (a library
// file read in pieces), its elements are cut out by the reading thread and parsed and decoded
// in batches by workers; anywhere else it is read as readArray reads it. Either way the result
// and the first error are readArray's: a syntax error anywhere first, then the first element
// that fails to decode.
#include <cstddef>
#include <deque>
#include <iterator>
#include <optional>
#include <vector>

#include "SorvikCore/JsonReader.hpp"

namespace sorvik::json {

/// The text a batch of elements holds before it is handed to a worker.
inline constexpr std::size_t apartBatchBytes = std::size_t{256} << 10;

namespace detail {

/// Where decodeApart puts what the workers decode.
class ApartSink {
public:
    /// A new batch, of the elements from `first` on; on the reading thread, in order. Gives
    /// the place its results go.
    virtual void* open(std::size_t first) = 0;
    /// Decodes one element into its batch, on whichever thread decodes that batch; the
    /// elements of a batch come in order, on one thread.
    virtual void decode(void* batch, Value& element, std::size_t index) = 0;

protected:
    ~ApartSink() = default;
};

/// Cuts the streaming array `value` into batches and decodes them through `sink`; false,
/// nothing read, where the array does not stream. Throws the first syntax error (or any
/// error other than a DecodingError) of the whole array, once every batch has ended.
bool decodeApart(Value& value, ApartSink& sink, std::size_t batchBytes);

}  // namespace detail

/// Reads an array as readArray does, decoding its elements apart where it streams.
template <typename Decode, bool keep = true>
auto readArrayApart(Value& value, const Path& path, Decode decode, std::size_t batchBytes = apartBatchBytes) {
    using T = decltype(decode(value, path));
    using Result = std::conditional_t<keep, std::vector<T>, std::size_t>;
    if (value.kind() != Kind::array) {
        value.skip();
        typeMismatch(path, "an array");
    }
    struct Batch {
        std::vector<T> out;
        std::size_t count = 0;
        std::optional<DecodingError> failure;
    };
    struct Sink final : detail::ApartSink {
        Sink(const Path& path, Decode& decode) : path(path), decodeElement(decode) {}
        void* open(std::size_t) override { return &batches.emplace_back(); }
        void decode(void* batch, Value& element, std::size_t index) override {
            Batch& b = *static_cast<Batch*>(batch);
            ++b.count;
            const Path elementPath(path, index);
            if (b.failure) return element.skip();
            b.failure = deferred([&] {
                if constexpr (keep) b.out.push_back(decodeElement(element, elementPath));
                else decodeElement(element, elementPath);
            });
        }
        const Path& path;
        Decode& decodeElement;
        std::deque<Batch> batches;
    } sink(path, decode);
    if (!detail::decodeApart(value, sink, batchBytes)) {
        if constexpr (keep) return readArray(value, path, decode);
        else return checkArray(value, path, decode);
    }
    std::size_t total = 0;
    for (Batch& b : sink.batches) {
        if (b.failure) throw *b.failure;
        total += b.count;
    }
    if constexpr (keep) {
        Result out;
        out.reserve(total);
        for (Batch& b : sink.batches) {
            std::move(b.out.begin(), b.out.end(), std::back_inserter(out));
            std::vector<T>().swap(b.out);
        }
        return out;
    } else {
        return Result{total};
    }
}

/// An array member whose elements decode with `decodeElement`, apart where it streams.
template <auto decodeElement>
auto arrayApartOf(Value& value, const Path& path) {
    return readArrayApart(value, path, decodeElement);
}

/// An array member validated as arrayApartOf<decodeElement> reads it, kept only as its length.
template <auto decodeElement>
std::size_t countApartOf(Value& value, const Path& path) {
    return readArrayApart<decltype(decodeElement), false>(value, path, decodeElement);
}

}  // namespace sorvik::json
