// COpenCLWrapper / COruOpenCLWrapper: the OpenCL runtime, loaded by name at
// run time, and the entry points every other GPU operation calls through.
#ifndef ORU_GPU_OPENCL_WRAPPER_H
#define ORU_GPU_OPENCL_WRAPPER_H

#include "gpu/opencl_api.h"

class COpenCLWrapper {
public:
  COpenCLWrapper();
  virtual ~COpenCLWrapper();
  COpenCLWrapper(const COpenCLWrapper&) = delete;
  COpenCLWrapper& operator=(const COpenCLWrapper&) = delete;

  bool IsLoaded() const { return loaded; }

protected:
  bool loaded = false;
};

class COruOpenCLWrapper final : public COpenCLWrapper {};

#endif
