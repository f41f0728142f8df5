#pragma once

#include <cstdint>
#include <string>

#include "clock.h"
#include "collections.h"
#include "router.h"
#include "store.h"

namespace devserver {

// Staff, their daily attendance, the monthly payroll and leave requests. Every read needs
// hrms.view (or hrms.manage), every write hrms.manage, always inside the user's company.
//
// Employees are records of the collection "employees". Their bank account, PAN, Aadhaar and
// emergency contact are never kept in the record's clear body: they are sealed together
// under the server's secret key in the member `sealed`, which no answer carries. Lists and
// users without hrms.manage receive the four as null; GET /employees/{id} opens them for a
// manager. They are neither searched nor logged.
//
// Payroll of a month (yyyy-mm), per active employee:
//   working days = the month's calendar days; paid days = P + T + L + H / 2;
//   basic, HRA and allowances × paid ÷ working; overtime = hours × basic ÷ working ÷ 8;
//   each rounded to paise; deductions are the employee's;
//   net = earnings + incentives + bonus − deductions − advance.
// Generating again recalculates draft rows (keeping incentives, bonus, deductions and
// advance as adjusted), keeps approved and paid rows and adds missing active employees.
// Paying posts Dr Salary, Cr Cash or Bank through post_voucher in the same transaction.

Entry employee_entry();
Entry leave_request_entry();

struct PayrollFigures {
    double present_days = 0;  // paid days
    int working_days = 0;
    double basic = 0, hra = 0, allowances = 0, overtime = 0;
};
// The month's figures of one employee from the salary terms and the marks' counts.
PayrollFigures payroll_figures(const json& employee, int working_days, double present, double late, double leave,
                               double half_days, double overtime_hours);
// Calendar days of the month "yyyy-mm" (0 when it is no month).
int days_in_month(const std::string& period);

std::vector<Migration> hr_migrations();

// /employees, /attendances, /attendances/bulk, /payrolls, /payrolls/generate,
// /payrolls/{id}, /leave-requests. `key` seals the employees' sensitive details.
void register_hr(Router& router, Store& store, const std::string& key, Clock clock);

// The demo shop's staff: four employees over the branches with a month of marks before
// `today`, and one leave request.
void seed_demo_hr(Db& db, int64_t company, const std::string& today, const std::string& now);

}  // namespace devserver
