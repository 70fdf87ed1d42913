#include "formats/exe_delta_patch.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

#include "base/error.h"
#include "formats/delta_stream.h"

namespace tarnpro {

namespace {

// The rebuilt target is fixed up and handed on in pieces of about this size.
constexpr std::size_t kWindowBytes = 1024 * 1024;

std::uint64_t Little(const char* bytes, int count) {
  std::uint64_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  return value;
}

void PutLittle(char* bytes, std::uint64_t value, int count) {
  for (int i = 0; i < count; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

// The target's labels: read from the label stream onto the source's.
void ReadTargetLabels(std::vector<std::int64_t>& labels, const ExeDeltaHeader& header,
                      const DeltaPatchReader& read) {
  DeltaStreamReader stream(read, kExeDeltaHeaderBytes, header.labels_bytes, "label");
  labels.resize(static_cast<std::size_t>(header.target_labels));
  std::uint64_t offset = 0;
  std::uint64_t target = 0;
  for (std::size_t k = 0; k < labels.size(); ++k) {
    // Sums wrap like the addresses they stand for.
    const auto step = static_cast<std::uint64_t>(DeltaUnzigzag(NextDeltaNumber(stream, "label")));
    if (k < static_cast<std::size_t>(header.source_labels)) {
      offset += step;
      labels[k] = static_cast<std::int64_t>(static_cast<std::uint64_t>(labels[k]) + offset);
    } else {
      target += step;
      labels[k] = static_cast<std::int64_t>(target);
    }
  }
  stream.Finish();
}

// Turns the labelled target, as the instructions give it (the relocation
// table first), back into the target, in file order, through a window.
class TargetRebuild {
 public:
  TargetRebuild(const ExeDeltaHeader& header, const std::vector<std::int64_t>& labels,
                const DeltaTargetWriter& write)
      : header_(header), labels_(labels), write_(write) {}

  void Put(std::string_view bytes) {
    const auto table_size =
        static_cast<std::size_t>(header_.relocations_end - header_.relocations_begin);
    if (relocations_.size() < table_size) {
      const std::size_t piece = std::min(bytes.size(), table_size - relocations_.size());
      relocations_.append(bytes.substr(0, piece));
      bytes.remove_prefix(piece);
    }
    while (!bytes.empty()) {
      if (fed_ == header_.relocations_begin && table_size > 0 && !table_fed_) {
        table_fed_ = true;
        Feed(relocations_);
        continue;
      }
      std::size_t piece = bytes.size();
      if (fed_ < header_.relocations_begin) {
        piece = std::min<std::size_t>(piece,
                                      static_cast<std::size_t>(header_.relocations_begin - fed_));
      }
      Feed(bytes.substr(0, piece));
      bytes.remove_prefix(piece);
    }
  }

  void Finish() {
    if (fed_ == header_.relocations_begin && !table_fed_ &&
        header_.relocations_end > header_.relocations_begin) {
      table_fed_ = true;
      Feed(relocations_);
    }
    if (fed_ != header_.streams.target_size) throw Error("patch: the target is cut short");
    Process(true);
  }

 private:
  void Feed(std::string_view bytes) {
    window_.append(bytes);
    fed_ += static_cast<std::int64_t>(bytes.size());
    if (window_.size() >= kWindowBytes) Process(false);
  }

  void Start() {
    file_ = ExeFile{};
    auto layout = ParseExeLayout(window_, header_.streams.target_size);
    if (!layout) throw Error("patch: the target's headers are not an executable's");
    if (layout->relocations_begin != header_.relocations_begin ||
        layout->relocations_end != header_.relocations_end) {
      throw Error("patch: the target's relocation table is not where the header says");
    }
    file_->layout = std::move(*layout);
    auto absolute = ExeAbsoluteFields(file_->layout, relocations_);
    if (!absolute) throw Error("patch: the target holds too many references");
    file_->absolute = std::move(*absolute);
    scan_.emplace(file_->layout, file_->absolute);
  }

  void Process(bool last) {
    if (!scan_) Start();
    ExeReference reference;
    ExeReferenceScan::Step step;
    while ((step = scan_->Next(window_, window_start_, reference)) ==
           ExeReferenceScan::Step::kReference) {
      if (++references_ > kMaxExeReferences) throw Error("patch: too many references");
      Resolve(reference, window_.data() + (reference.at - window_start_));
    }
    if (last && step != ExeReferenceScan::Step::kDone) {
      throw Error("patch: the target ends inside a reference");
    }
    const std::int64_t window_end = window_start_ + static_cast<std::int64_t>(window_.size());
    const std::int64_t settled = step == ExeReferenceScan::Step::kDone
                                     ? window_end
                                     : std::min(scan_->position(), window_end);
    const auto count = static_cast<std::size_t>(settled - window_start_);
    write_(std::string_view(window_).substr(0, count));
    window_.erase(0, count);
    window_start_ = settled;
  }

  void Resolve(const ExeReference& reference, char* field) {
    const std::uint64_t label = Little(field, reference.absolute ? 8 : 4);
    if (label >= labels_.size()) throw Error("patch: a reference names no label");
    const std::int64_t target = labels_[static_cast<std::size_t>(label)];
    if (reference.absolute) {
      PutLittle(field, file_->layout.image_base + static_cast<std::uint64_t>(target), 8);
      return;
    }
    if (reference.rva) {
      if (target < 0 || target > std::numeric_limits<std::uint32_t>::max()) {
        throw Error("patch: an address label outside 32 bits");
      }
      PutLittle(field, static_cast<std::uint64_t>(target), 4);
      return;
    }
    // next_address is below 2^33, so neither bound overflows.
    constexpr std::int64_t kLow = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t kHigh = std::numeric_limits<std::int32_t>::max();
    if (target < kLow + reference.next_address || target > kHigh + reference.next_address) {
      throw Error("patch: a rel32 label the reference cannot reach");
    }
    PutLittle(field, static_cast<std::uint64_t>(target - reference.next_address), 4);
  }

  const ExeDeltaHeader& header_;
  const std::vector<std::int64_t>& labels_;
  const DeltaTargetWriter& write_;
  std::string relocations_;
  bool table_fed_ = false;
  std::int64_t fed_ = 0;  // file bytes of the target put into the window so far
  std::string window_;
  std::int64_t window_start_ = 0;
  std::optional<ExeFile> file_;
  std::optional<ExeReferenceScan> scan_;
  std::size_t references_ = 0;
};

}  // namespace

std::string ExeDeltaHeaderBytes(const ExeDeltaHeader& header) {
  std::string bytes = DeltaHeaderBytes(header.streams);
  bytes.replace(0, kExeDeltaMagic.size(), kExeDeltaMagic);
  for (const std::int64_t number :
       {header.relocations_begin, header.relocations_end, header.source_labels,
        header.target_labels, header.labels_bytes}) {
    AppendDeltaHeaderNumber(bytes, static_cast<std::uint64_t>(number));
  }
  return bytes;
}

bool IsExeDelta(std::string_view first_bytes) { return first_bytes.starts_with(kExeDeltaMagic); }

ExeDeltaHeader ParseExeDeltaHeader(std::string_view first_bytes, std::int64_t patch_size) {
  if (first_bytes.size() < kExeDeltaHeaderBytes ||
      patch_size < std::int64_t{kExeDeltaHeaderBytes}) {
    throw Error("patch: shorter than its header");
  }
  if (!IsExeDelta(first_bytes)) throw Error("patch: not a TarnPro patch of version 2");
  ExeDeltaHeader header;
  header.relocations_begin = DeltaHeaderSize(first_bytes, 184, "relocation table's start");
  header.relocations_end = DeltaHeaderSize(first_bytes, 192, "relocation table's end");
  header.source_labels = DeltaHeaderSize(first_bytes, 200, "source's label count");
  header.target_labels = DeltaHeaderSize(first_bytes, 208, "target's label count");
  header.labels_bytes = DeltaHeaderSize(first_bytes, 216, "label stream's size");
  const std::int64_t after_header = patch_size - std::int64_t{kExeDeltaHeaderBytes};
  if (header.labels_bytes > after_header)
    throw Error("patch: its streams are longer than the file");
  header.streams = ParseDeltaSizes(first_bytes, after_header - header.labels_bytes);
  header.streams.streams_at = std::int64_t{kExeDeltaHeaderBytes} + header.labels_bytes;
  if (header.relocations_begin > header.relocations_end ||
      header.relocations_end > header.streams.target_size ||
      header.relocations_end - header.relocations_begin > kMaxExeRelocationBytes) {
    throw Error("patch: the target's relocation table is out of range");
  }
  if (header.source_labels > header.target_labels || header.target_labels > kMaxExeLabels) {
    throw Error("patch: label counts out of range");
  }
  return header;
}

std::int64_t ExeReferenceTarget(const ExeReference& reference, const char* field,
                                std::uint64_t image_base) {
  if (reference.absolute) return static_cast<std::int64_t>(Little(field, 8) - image_base);
  if (reference.rva) return static_cast<std::int64_t>(Little(field, 4));
  return reference.next_address + static_cast<std::int32_t>(Little(field, 4));
}

void PutExeLabel(char* field, bool absolute, std::uint32_t label) {
  PutLittle(field, label, absolute ? 8 : 4);
}

void ApplyExeDeltaInstructions(std::string& source, const ExeDeltaHeader& header,
                               const DeltaPatchReader& read, const DeltaTargetWriter& write) {
  if (static_cast<std::int64_t>(source.size()) != header.streams.source_size) {
    throw Error("patch: made for a source of another size");
  }
  const std::optional<ExeFile> file = ReadExeFile(source);
  if (!file) throw Error("patch: the source is not an executable this patch reads");
  // Reserved once for the most references a source can hold and for the
  // target's labels: only the pages the table fills take memory.
  std::vector<std::int64_t> labels;
  labels.reserve(std::max(std::min(kMaxExeReferences, source.size() / 4 + 1),
                          static_cast<std::size_t>(header.target_labels)));
  ForEachExeReference(source, *file, [&](const ExeReference& reference) {
    labels.push_back(
        ExeReferenceTarget(reference, source.data() + reference.at, file->layout.image_base));
  });
  std::sort(labels.begin(), labels.end());
  labels.erase(std::unique(labels.begin(), labels.end()), labels.end());
  if (static_cast<std::int64_t>(labels.size()) != header.source_labels) {
    throw Error("patch: made for a source of other references");
  }
  // The scan reads no field, so labelling during it finds the same references.
  ForEachExeReference(source, *file, [&](const ExeReference& reference) {
    char* field = source.data() + reference.at;
    const std::int64_t target = ExeReferenceTarget(reference, field, file->layout.image_base);
    const auto label = std::lower_bound(labels.begin(), labels.end(), target) - labels.begin();
    PutExeLabel(field, reference.absolute, static_cast<std::uint32_t>(label));
  });
  ReadTargetLabels(labels, header, read);
  TargetRebuild rebuild(header, labels, write);
  ApplyDeltaInstructions(source, header.streams, read,
                         [&rebuild](std::string_view bytes) { rebuild.Put(bytes); });
  rebuild.Finish();
}

}  // namespace tarnpro
