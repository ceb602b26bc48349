// Stand-ins until the FTP client and the script runner are built.
#include "app/controller.h"
#include "firmware/script.h"
#include "ftp/ftp.h"

int Init_ConnectSocket(plat::Window /*dialog*/) {
    return 0;
}
int Init_DataSocket(plat::Window /*dialog*/) {
    return 0;
}
void Close_Socket(plat::Window /*dialog*/) {}
int Send_Packet(plat::Window /*dialog*/, std::uint16_t /*code*/) {
    return 0;
}
int Receive_Packet(plat::Window /*dialog*/, plat::Socket /*socket*/) {
    return 0;
}
void StartFtpUpgrade(plat::Window /*dialog*/) {}
int LoadUpgradeSeq() {
    return 0;
}
void RunUpgradeSeq(plat::Window /*dialog*/) {}
void OnFtpWatchdog(plat::Window /*dialog*/) {}
