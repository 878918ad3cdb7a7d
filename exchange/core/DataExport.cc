// The export base: dataset checks, the record loop and the column collection.
#include "exchange/core/DataExport.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "common/core/text_encoding.h"

namespace tablorix::exchange {

// Reaches the dataset through the collection and its owner. Returns -1 when any link is missing,
// otherwise whatever the dataset's FieldIndex gives for DataField.
int TExportField::GetField() const {
  TDataExport* owner = collection_ ? collection_->Owner() : nullptr;
  Dataset* ds = owner ? owner->DataSet() : nullptr;
  if (!ds) return -1;
  return ds->FieldIndex(DataField);
}

void TExportField::AssignFromField(const TFieldDef& field) {
  DataField = field.name;
  Save = field.visible;
}

TExportField& TExportFields::Add() {
  items_.push_back(NewItem());
  return *items_.back();
}

// Replaces every column with one per dataset field, in the dataset's order, taking the field's
// visibility as Save. With no dataset the collection is left empty.
void TExportFields::BuildExportFields() {
  Clear();
  Dataset* ds = owner_ ? owner_->DataSet() : nullptr;
  if (!ds) return;
  for (const TFieldDef& f : ds->Fields()) Add().AssignFromField(f);
}

TDataExport::~TDataExport() { StopExport(); }

void TDataExport::CheckDataSet() {
  if (!dataset_) throw ExportError("Cannot perform this operation without a dataset");
  // A dataset object here is always open: closed results are not datasets.
  if (dataset_->IsEmpty()) throw ExportError("Cannot perform this operation on an empty dataset");
}

// For a non-empty dataset the limits are checked before the file is opened, so an oversized export
// fails without truncating an existing file. `checked` keeps them from being checked twice.
void TDataExport::SaveToFile(const std::string& file_name) {
  bool checked = false;
  if (dataset_ && !dataset_->IsEmpty()) {
    CheckLimits();
    checked = true;
  }
  std::ofstream out(file_name, std::ios::binary | std::ios::trunc);
  if (!out)
    throw ExportError("Cannot create file \"" + common::PathToProgram(file_name) + "\". " +
                      std::strerror(errno));
  // A missing or empty dataset skipped the earlier check and is caught here, after the file was
  // opened.
  CheckDataSet();
  if (!checked) CheckLimits();
  // stream_ points at the local file only during RunExport and is cleared on both paths, so
  // Stream() never outlives `out`.
  stream_ = &out;
  try {
    RunExport();
  } catch (...) {
    stream_ = nullptr;
    throw;
  }
  stream_ = nullptr;
  // close flushes the buffer, so a write that fails only at this point is still reported.
  out.close();
  if (!out)
    throw ExportError("Cannot write file \"" + common::PathToProgram(file_name) + "\". " +
                      std::strerror(errno));
}

void TDataExport::SaveToStream(std::ostream& stream) {
  CheckDataSet();
  CheckLimits();
  stream_ = &stream;
  try {
    RunExport();
  } catch (...) {
    stream_ = nullptr;
    throw;
  }
  stream_ = nullptr;
}

void TDataExport::RunExport() {
  try {
    BeginExport();
    ExportRecords();
  } catch (...) {
    // Columns built for this export must not outlive it, or the next export (of another
    // dataset, perhaps) would take them as the caller's own.
    if (auto_fields_) {
      if (TExportFields* fields = GetExportFields()) fields->Clear();
      auto_fields_ = false;
    }
    exporting_ = false;
    throw;
  }
  EndExport();
}

// An empty collection at the start means the columns are built from the dataset and flagged
// auto_fields_. They are cleared again when the export ends or fails.
void TDataExport::BeginExport() {
  exporting_ = true;
  TExportFields* fields = GetExportFields();
  if (fields && fields->Count() == 0) {
    auto_fields_ = true;
    fields->BuildExportFields();
  } else {
    auto_fields_ = false;
  }
  if (OnBeginExport) OnBeginExport(*this);
}

void TDataExport::ExportRecords() {
  Dataset& ds = *dataset_;
  ds.DisableControls();
  // The current record is remembered and controls are disabled, so the walk can end where the
  // caller was.
  const DatasetBookmark back = ds.GetBookmark();
  try {
    exported_count_ = 0;
    // The loop also stops once exporting_ becomes false. A record cancelled in BeforeWriteRecord
    // is neither written nor counted.
    for (ds.First(); !ds.Eof() && exporting_; ds.Next()) {
      bool cancel = false;
      if (BeforeWriteRecord) BeforeWriteRecord(*this, cancel);
      if (cancel) continue;
      WriteRecord();
      ++exported_count_;
      if (AfterWriteRecord) AfterWriteRecord(*this);
    }
  } catch (...) {
    try {
      ds.GotoBookmark(back);
    } catch (...) {
      // The first failure is the one to report.
    }
    ds.EnableControls();
    throw;
  }
  try {
    ds.GotoBookmark(back);
  } catch (...) {
    ds.EnableControls();
    throw;
  }
  // Controls come back on every path: after a failed walk, after a failed return to the bookmark,
  // and here.
  ds.EnableControls();
}

void TDataExport::EndExport() {
  if (auto_fields_) {
    if (TExportFields* fields = GetExportFields()) fields->Clear();
  }
  if (OnEndExport) OnEndExport(*this);
  // Cleared only after OnEndExport, so the handler still sees the export as running.
  exporting_ = false;
}

}  // namespace tablorix::exchange
