#pragma once

// A password-mode container's payload taken whole: the marker searched for and the chain read
// in one buffer (an oracle beside the program's PayloadSplitter), and a container written in
// one call from its parts.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <initializer_list>

#include "container/blockchain.h"
#include "platform/file_kind.h"

namespace kessvane::test {

// Where the chain part of a payload begins: the first marker, or -1.
qsizetype find_blockchain_header(const QByteArray& payload);

// Reads the chain text that follows the first marker of `payload`, and tells where that marker
// is through `marker_at`. Throws InvalidDataError when the marker is missing, the text is not
// UTF-8 or the chain cannot be read.
container::Blockchain chain_of_payload(const QByteArray& payload, qsizetype* marker_at = nullptr);

// Writes a container at `path` with the program's ContainerWriter: the encrypted part, given in
// pieces, stored as it is, then the marker and chain text compressed, as one xz stream (.vqel)
// or the WAV file that carries it.
void write_container(const QString& path, std::initializer_list<QByteArrayView> encrypted_part,
                     const container::Blockchain& chain, platform::ContainerForm form);

}  // namespace kessvane::test
