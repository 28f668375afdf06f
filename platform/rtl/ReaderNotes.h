// What a reader left out of a document it could still read: a damaged part skipped, an
// embedded document of a kind it cannot import, content cut at one of the readers' limits
// (groups, tables or lists nested too deep, a table too large). Every reader (RTF, DOC,
// DOCX, HTML) tells it here in one sentence; the program's batch run installs a sink that
// writes it to the log under the file being converted. Without a sink it goes nowhere.
#pragma once

#include <functional>
#include <string>

namespace vellumo {

using TReaderNotice = std::function<void(const std::string& Text)>;
void SetReaderNotice(TReaderNotice Notice);
void ReaderNotice(const std::string& Text);

}  // namespace vellumo
