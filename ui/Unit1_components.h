#pragma once
// The stored settings of the form's non-visual components, kept beside Unit1.ui.

#include "platform/conv/dde_client_conv.h"

// The connect command sets the service and topic anew before every opening.
inline const TDdeClientConvSettings kDdeClientConv_VelmoSettings{
    .ServiceApplication = "Velmo",
    .DdeService = "Velmo",
    .DdeTopic = "DdeServer_Velmo",
    .ConnectMode = ddeManual,
};
