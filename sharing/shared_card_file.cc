/*
 * Keeps two identities of one card file: Load sets both, while each Changed compares the name with
 * the loaded one and rewrites only the expected one, so an agreed overwrite moves no baseline.
 */
#include "sharing/shared_card_file.h"

#include <utility>

#include "sharing/file_change.h"

namespace vellix {

SharedCardFile::SharedCardFile(std::string name) : name_(std::move(name)), lock_(name_) {}

SharedCardFile::~SharedCardFile() = default;

FileOutcome SharedCardFile::Load(CardFile& file) {
  earlier_copy_ = FindKeptCopy(name_);
  const FileOutcome outcome = ReadCardFile(name_, file);
  loaded_ = file.identity;
  expected_ = file.identity;
  return outcome;
}

int SharedCardFile::FollowTheName() {
  follower_ = std::make_unique<NameFollower>(lock_, name_);
  return follower_->Descriptor();
}

void SharedCardFile::NameMayHaveMoved() {
  if (follower_ != nullptr) follower_->NameMayHaveMoved();
}

bool SharedCardFile::Changed() {
  return CheckTheName(name_, loaded_, &expected_) != FileAtTheName::kTheOneLoaded;
}

std::string SharedCardFile::TakeEarlierCopy() {
  // The exchange leaves a defined empty string behind, which a plain move would not promise.
  return std::exchange(earlier_copy_, std::string());
}

}  // namespace vellix
