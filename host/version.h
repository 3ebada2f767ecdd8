// The version every host tool reports with --version.
#ifndef BRIMLET_HOST_VERSION_H
#define BRIMLET_HOST_VERSION_H

namespace brimlet::host {

constexpr const char project_version[] = "0.1.0";

} // namespace brimlet::host

#endif
